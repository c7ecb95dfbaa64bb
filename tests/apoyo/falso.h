// The one fake platform of the tests: it records what the shell asked of it. Single-threaded
// use, except that en_hilo_principal may be called from any thread (the posted tasks queue up
// until ejecutar_pendientes runs them).
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "plataforma/aplicacion.h"
#include "plataforma/notificador.h"
#include "plataforma/sistema.h"

namespace falso {

class AplicacionFalsa;

class VentanaFalsa : public plataforma::Ventana {
 public:
  VentanaFalsa(AplicacionFalsa& app, std::string etiqueta) : app_(app), etiqueta_(std::move(etiqueta)) {}
  const std::string& etiqueta() const override { return etiqueta_; }
  plataforma::Aplicacion& aplicacion() const override;

  std::vector<std::string> navegaciones;
  std::optional<std::string> error_navegar;  // set: every navigation fails with this text
  std::vector<std::string> pedidos;          // "desminimizar", "mostrar", "enfocar" in order

 protected:
  base::Resultado<void> navegar_impl(const web::Url& url) override;
  void desminimizar_impl() override { pedidos.push_back("desminimizar"); }
  void mostrar_impl() override { pedidos.push_back("mostrar"); }
  void enfocar_impl() override { pedidos.push_back("enfocar"); }

 private:
  AplicacionFalsa& app_;
  std::string etiqueta_;
};

class AplicacionFalsa : public plataforma::Aplicacion {
 public:
  AplicacionFalsa() : hilo_principal_(std::this_thread::get_id()) {}

  void en_hilo_principal(std::function<void()> tarea) override;
  bool es_hilo_principal() const override { return std::this_thread::get_id() == hilo_principal_; }
  // Runs what other threads posted; returns how many tasks ran.
  int ejecutar_pendientes();

  VentanaFalsa& anadir_ventana(const std::string& etiqueta);

  std::vector<plataforma::AtributosVentana> ventanas_creadas;
  std::optional<std::string> error_crear_ventana;
  std::vector<int> salidas;
  std::vector<std::pair<std::string, std::string>> eventos;  // name, payload as JSON text
  struct EventoA {
    std::string etiqueta, evento, carga;  // the window's label, the name, the payload as JSON text
  };
  std::vector<EventoA> eventos_a;
  std::vector<plataforma::Dialogo> dialogos;
  std::function<bool(const plataforma::Dialogo&)> respuesta_dialogo = [](const plataforma::Dialogo&) { return false; };
  // Set: a dialog cannot be shown, and its answer callback is dropped unrun.
  bool dialogo_imposible = false;

 protected:
  plataforma::Ventana* ventana_impl(std::string_view etiqueta) override;
  base::Resultado<void> crear_ventana_impl(plataforma::AtributosVentana atributos) override;
  void salir_impl(int codigo) override { salidas.push_back(codigo); }
  void emitir_impl(const std::string& evento, const nlohmann::json& carga) override {
    eventos.emplace_back(evento, carga.dump());
  }
  void emitir_a_impl(const std::string& etiqueta, const std::string& evento, const nlohmann::json& carga) override {
    eventos_a.push_back({etiqueta, evento, carga.dump()});
  }
  void mostrar_dialogo_impl(plataforma::Dialogo dialogo, std::function<void(bool)> respuesta) override;

 private:
  std::thread::id hilo_principal_;
  std::map<std::string, std::unique_ptr<VentanaFalsa>, std::less<>> ventanas_;
  std::mutex mutex_;
  std::deque<std::function<void()>> pendientes_;
};

class ClaveFalsa;

class SistemaFalso : public plataforma::Sistema {
 public:
  SistemaFalso() { plataforma::instalar_sistema(this); }
  ~SistemaFalso() override { plataforma::instalar_sistema(nullptr); }

  base::Resultado<std::unique_ptr<plataforma::ClaveRegistro>> crear_clave_usuario(const std::string& ruta) override;
  void abrir_con_manejador(const std::string& direccion) override;
  void mostrar_archivo(const std::filesystem::path& ruta) override;
  base::Resultado<void> iniciar_proceso(const base::ArchivoAbierto& programa,
                                        const std::vector<std::string>& argumentos) override;
  base::Resultado<void> iniciar_hilo(std::string nombre, std::function<void()> cuerpo) override;
  std::optional<std::filesystem::path> carpeta_descargas() override { return descargas; }
  std::optional<std::filesystem::path> ruta_ejecutable() override { return ejecutable; }

  // key path -> value name -> text
  std::map<std::string, std::map<std::string, std::string>> registro;
  bool fallar_crear_clave = false;
  bool fallar_escribir = false;
  std::vector<std::string> abiertos;
  std::vector<std::filesystem::path> mostrados;
  // The name each program was opened under, with its arguments; and what was read through its
  // open file when it was started.
  std::vector<std::pair<std::filesystem::path, std::vector<std::string>>> procesos;
  std::vector<std::string> contenidos;
  std::optional<std::string> error_proceso;
  // Runs as a start begins, before anything of the program is read: what a writer who still
  // reaches the installer could do between its last check and its start.
  std::function<void()> al_iniciar;
  // The threads asked for, by name, with their bodies kept unrun: what a test's fake application
  // is handed over to would outlive it. Set, error_hilo fails each request with that text.
  std::vector<std::pair<std::string, std::function<void()>>> hilos;
  std::optional<std::string> error_hilo;
  std::optional<std::filesystem::path> descargas;
  std::optional<std::filesystem::path> ejecutable;

 private:
  std::mutex mutex_;
  friend class ClaveFalsa;
};

// The notifier: records each step the shell takes, in order ("crear_notificacion", "al_tocar",
// "crear_emisor <id>", "mostrar", "esperar <ms>"), keeps the documents it was given and the
// click handlers of the notifications it showed, and fails the step named in `falla_en` with
// `error`. Waiting records the pause and returns at once.
class NotificadorFalso : public plataforma::Notificador {
 public:
  NotificadorFalso() { plataforma::instalar_notificador(this); }
  ~NotificadorFalso() override { plataforma::instalar_notificador(nullptr); }

  unsigned version_mayor_sistema() override { return version_mayor; }
  base::Resultado<std::unique_ptr<plataforma::Notificacion>> crear_notificacion(
      const plataforma::DocumentoXml& documento) override;
  base::Resultado<std::unique_ptr<plataforma::EmisorNotificaciones>> crear_emisor(
      const std::string& id_aplicacion) override;
  void esperar(std::chrono::milliseconds tiempo) override;

  // Clicks the i-th notification shown, as the system would.
  void tocar(std::size_t i) { mostradas.at(i)(); }

  unsigned version_mayor = 10;
  std::string falla_en;  // a step's name without its argument
  std::string error = "Element not found. (0x80070490)";
  std::vector<std::string> pasos;
  std::vector<plataforma::DocumentoXml> documentos;
  std::vector<std::function<void()>> mostradas;

  // Answers the failure when `paso` is the one to fail, and records it either way.
  std::optional<base::Error> paso(const std::string& nombre, const std::string& argumento = "");
};

}  // namespace falso
