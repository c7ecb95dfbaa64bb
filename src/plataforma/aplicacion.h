// The webview application shell as the shell's own code sees it: the application handle, its
// windows with their rules, page commands and events, the native dialog, managed state, and the
// builder that starts it all. The GTK backend (plataforma/gtk) implements it; tests use a fake.
//
// Threads: the handle lives for the whole process. Members marked "main thread" must be called
// on the GTK main thread (they check); the others may be called from any thread, and what they
// ask is carried to the main thread in the order asked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/resultado.h"
#include "plataforma/acl.h"
#include "web/url.h"

namespace plataforma {

// The shell's local asset scheme and host: the embedded files are served at ORIGEN_LOCAL. The
// host sits under .invalid, which no network serves. A page command is named by a path under
// morvela-comando://cascaron/, the command's name percent-encoded: the address a refusal of an
// unreadable name quotes, and one that no window may show. Nothing is served there; the calls
// travel over the command channel.
inline constexpr std::string_view ESQUEMA_LOCAL = "morvela";
inline constexpr std::string_view HOST_LOCAL = "app.morvela.invalid";
inline constexpr std::string_view ORIGEN_LOCAL = "morvela://app.morvela.invalid";
inline constexpr std::string_view ESQUEMA_COMANDOS = "morvela-comando";

enum class EventoCarga { Iniciada, Terminada };

struct EventoDescarga {
  enum class Tipo { Solicitada, Terminada };
  Tipo tipo = Tipo::Solicitada;
  std::string url;
  // Solicitada: the file name the engine proposes. The rule replaces it with an absolute path
  // of a file it created, and the engine writes into that file; a download whose destination
  // the rule left as proposed does not go on (it ends as failed).
  std::filesystem::path destino;
  // Terminada: the saved file, when there is one, and whether the download succeeded.
  std::optional<std::filesystem::path> ruta;
  bool exito = false;
};

class Aplicacion;

class Ventana {
 public:
  virtual ~Ventana() = default;
  virtual const std::string& etiqueta() const = 0;
  virtual Aplicacion& aplicacion() const = 0;

  // main thread
  base::Resultado<void> navegar(const web::Url& url);
  void desminimizar();
  void mostrar();
  void enfocar();

 protected:
  virtual base::Resultado<void> navegar_impl(const web::Url& url) = 0;
  virtual void desminimizar_impl() = 0;
  virtual void mostrar_impl() = 0;
  virtual void enfocar_impl() = 0;
};

// An address that a window's navigation rule lets stay: its scheme and its host as text, both
// exactly, on any port or only on none.
struct DestinoPropio {
  std::string esquema;
  std::string host;
  bool cualquier_puerto = true;
};

// Window rules, all called on the main thread for the window's main frame only.
struct ReglasVentana {
  std::function<bool(const web::Url&)> al_navegar;  // false cancels
  // What al_navegar lets stay, said beforehand so that a main-frame navigation anywhere else is
  // held before its request leaves and put to al_navegar; the rule still decides every address.
  std::vector<DestinoPropio> destinos_propios;
  std::function<void(const web::Url&)> al_pedir_ventana_nueva;  // the request is always refused
  std::function<void(Ventana&, const web::Url&, EventoCarga)> al_cargar_pagina;
  std::function<bool(Ventana&, EventoDescarga&)> al_descargar;
};

struct AtributosVentana {
  std::string etiqueta = "main";
  std::string pagina_inicial = "index.html";  // an embedded file, served at ORIGEN_LOCAL
  std::string titulo;
  int ancho = 800, alto = 600;          // inner size, logical pixels
  int ancho_minimo = 0, alto_minimo = 0;
  bool centrada = false;
  std::string script_inicio;            // main frame, document start, before the page's scripts
  bool arrastrar_soltar_nativo = true;  // false: drops reach the page as page events
  ReglasVentana reglas;
  std::optional<web::Url> proxy;  // "http" or "socks5"
};

struct RespuestaComando {
  bool ok = true;
  // Resolves the page's promise. Ordered, so that an object reaches the page with its keys in the
  // order the command wrote them.
  nlohmann::ordered_json valor;
  std::string error;     // rejects it

  static RespuestaComando exito(nlohmann::ordered_json v) { return {true, std::move(v), {}}; }
  static RespuestaComando rechazo(std::string e) { return {false, nullptr, std::move(e)}; }
};

struct PeticionComando {
  std::string nombre;
  nlohmann::json argumentos;
  Ventana* ventana = nullptr;  // the calling window; valid during the synchronous call only
  Aplicacion* app = nullptr;
  // One-shot: settle the page's promise exactly once, from any thread.
  std::function<void(RespuestaComando)> responder;
  // The body's memory, where long texts of `argumentos` may still lie; kept as long as they are.
  std::shared_ptr<const void> memoria{};
};

struct Dialogo {
  std::string titulo;
  std::string mensaje;  // shown as text, never as markup
  std::string boton_aceptar;
  std::string boton_cancelar;  // empty: the dialog has the first button only
};

class Aplicacion {
 public:
  virtual ~Aplicacion() = default;

  // main thread
  Ventana* ventana(std::string_view etiqueta);
  base::Resultado<void> crear_ventana(AtributosVentana atributos);

  // any thread
  virtual void en_hilo_principal(std::function<void()> tarea) = 0;
  virtual bool es_hilo_principal() const = 0;
  // Ends the event loop; the process exits with the code.
  void salir(int codigo);
  // Sends the event with its payload to every page that listens to it.
  void emitir(const std::string& evento, const nlohmann::json& carga);
  // The same for the pages of the window labelled `etiqueta` alone; none when there is no such window.
  void emitir_a(const std::string& etiqueta, const std::string& evento, const nlohmann::json& carga);
  // Information dialog without an owner window; `respuesta` runs on the main thread with true
  // only when the first button was chosen.
  void mostrar_dialogo(Dialogo dialogo, std::function<void(bool)> respuesta);

  // Managed state, by type.
  template <class T>
  void gestionar(std::shared_ptr<T> valor) {
    std::lock_guard bloqueo(mutex_estados_);
    estados_[std::type_index(typeid(T))] = std::move(valor);
  }
  template <class T>
  std::shared_ptr<T> estado() const {
    std::lock_guard bloqueo(mutex_estados_);
    auto it = estados_.find(std::type_index(typeid(T)));
    return it == estados_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 protected:
  virtual Ventana* ventana_impl(std::string_view etiqueta) = 0;
  virtual base::Resultado<void> crear_ventana_impl(AtributosVentana atributos) = 0;
  virtual void salir_impl(int codigo) = 0;
  virtual void emitir_impl(const std::string& evento, const nlohmann::json& carga) = 0;
  virtual void emitir_a_impl(const std::string& etiqueta, const std::string& evento, const nlohmann::json& carga) = 0;
  virtual void mostrar_dialogo_impl(Dialogo dialogo, std::function<void(bool)> respuesta) = 0;

 private:
  mutable std::mutex mutex_estados_;
  std::map<std::type_index, std::shared_ptr<void>> estados_;
};

// The compiled-in context the application runs with.
struct Icono {
  std::vector<std::uint8_t> rgba;  // red, green, blue, alpha
  std::uint32_t ancho = 0;
  std::uint32_t alto = 0;
};

struct ArchivoServido {
  std::string bytes;
  std::string tipo;  // media type
};

struct Contexto {
  std::string id_aplicacion;
  std::optional<Icono> icono;
  acl::Tabla permisos;
  std::vector<std::string> scripts_pagina;
  // Answers a request for the local origin by its path; any thread.
  std::function<ArchivoServido(std::string_view ruta)> servir_local;
};

// The page-wide scripts of the layer: the core page API (window.__CASCARON__ with invocar and
// escuchar) and the dialog facility's page API.
const std::string& script_api_nucleo();
const std::string& script_api_dialogo();

using AlAbrirOtraInstancia = std::function<void(Aplicacion&, std::vector<std::string>, std::string)>;
using ManejadorComandos = std::function<bool(PeticionComando)>;
using PasoConfiguracion = std::function<base::Resultado<void>(Aplicacion&)>;

class Constructor {
 public:
  enum class Facilidad { InstanciaUnica, Dialogo };

  Constructor& con_instancia_unica(AlAbrirOtraInstancia alabrir);
  Constructor& con_dialogo();
  Constructor& con_manejador(ManejadorComandos manejador);
  Constructor& con_configuracion(PasoConfiguracion paso);

  // Builds the application (a second start ends here with 0), runs the set-up step on the
  // loop's first event, and keeps the loop until the application exits. Never returns.
  [[noreturn]] void ejecutar(Contexto contexto);

  const std::vector<Facilidad>& facilidades() const { return facilidades_; }
  const AlAbrirOtraInstancia& al_abrir_otra_instancia() const { return al_abrir_; }
  const ManejadorComandos& manejador() const { return manejador_; }
  const PasoConfiguracion& configuracion() const { return configurar_; }

 private:
  std::vector<Facilidad> facilidades_;
  AlAbrirOtraInstancia al_abrir_;
  ManejadorComandos manejador_;
  PasoConfiguracion configurar_;
};

// Implemented by the backend: what Constructor::ejecutar hands over to.
[[noreturn]] void ejecutar_backend(Constructor constructor, Contexto contexto);

}  // namespace plataforma

inline void plataforma::Constructor::ejecutar(Contexto contexto) {
  ejecutar_backend(std::move(*this), std::move(contexto));
}
