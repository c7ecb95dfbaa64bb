/*
 * Implements the recording fakes declared in falso.h. The window and application log navigations,
 * created windows and dialogs, and answer dialogs at once. The system fake logs registry writes,
 * opened addresses, processes and threads under its own mutex. The notification fakes send every
 * step through NotificadorFalso::paso, so a test can fail any one step by name. Tasks posted from
 * any thread wait in a queue until ejecutar_pendientes runs them on the caller's thread.
 */
#include "falso.h"

#include <unistd.h>

#include <cstdlib>

namespace falso {

plataforma::Aplicacion& VentanaFalsa::aplicacion() const { return app_; }

base::Resultado<void> VentanaFalsa::navegar_impl(const web::Url& url) {
  // A set error fails before anything is recorded, so navegaciones holds only navigations that
  // succeeded.
  if (error_navegar) return base::fallo(*error_navegar);
  navegaciones.push_back(url.href());
  return {};
}

void AplicacionFalsa::en_hilo_principal(std::function<void()> tarea) {
  std::lock_guard bloqueo(mutex_);
  pendientes_.push_back(std::move(tarea));
}

int AplicacionFalsa::ejecutar_pendientes() {
  int n = 0;
  // The lock is held only while a task is taken, not while it runs, so a task may post more
  // without deadlock; those run in the same call and are counted: task A posting B returns 2.
  for (;;) {
    std::function<void()> tarea;
    {
      std::lock_guard bloqueo(mutex_);
      if (pendientes_.empty()) return n;
      tarea = std::move(pendientes_.front());
      pendientes_.pop_front();
    }
    tarea();
    ++n;
  }
}

VentanaFalsa& AplicacionFalsa::anadir_ventana(const std::string& etiqueta) {
  // An existing window with the same label is replaced and destroyed, so references to the old one
  // no longer hold.
  auto& v = ventanas_[etiqueta];
  v = std::make_unique<VentanaFalsa>(*this, etiqueta);
  return *v;
}

plataforma::Ventana* AplicacionFalsa::ventana_impl(std::string_view etiqueta) {
  auto it = ventanas_.find(etiqueta);
  return it == ventanas_.end() ? nullptr : it->second.get();
}

base::Resultado<void> AplicacionFalsa::crear_ventana_impl(plataforma::AtributosVentana atributos) {
  // Failure is checked first, so a failed creation adds neither a window nor an entry in
  // ventanas_creadas.
  if (error_crear_ventana) return base::fallo(*error_crear_ventana);
  anadir_ventana(atributos.etiqueta);
  ventanas_creadas.push_back(std::move(atributos));
  return {};
}

void AplicacionFalsa::mostrar_dialogo_impl(plataforma::Dialogo dialogo, std::function<void(bool)> respuesta) {
  // The dialog is neither recorded nor answered.
  if (dialogo_imposible) return;
  dialogos.push_back(dialogo);
  // Answered synchronously, before mostrar_dialogo_impl returns.
  respuesta(respuesta_dialogo(dialogo));
}

class ClaveFalsa : public plataforma::ClaveRegistro {
 public:
  ClaveFalsa(SistemaFalso& s, std::string ruta) : s_(s), ruta_(std::move(ruta)) {}
  base::Resultado<void> escribir_texto(const std::string& nombre, const std::string& valor) override {
    std::lock_guard bloqueo(s_.mutex_);
    // Checked at each write, not at key creation, so a test may switch it on after the key exists.
    if (s_.fallar_escribir) return base::fallo("Access is denied.");
    s_.registro[ruta_][nombre] = valor;
    return {};
  }

 private:
  SistemaFalso& s_;
  std::string ruta_;
};

base::Resultado<std::unique_ptr<plataforma::ClaveRegistro>> SistemaFalso::crear_clave_usuario(const std::string& ruta) {
  std::lock_guard bloqueo(mutex_);
  if (fallar_crear_clave) return base::fallo("Access is denied.");
  // Creates an empty entry, so a created key shows in registro even before any value is written.
  registro[ruta];
  return std::unique_ptr<plataforma::ClaveRegistro>(std::make_unique<ClaveFalsa>(*this, ruta));
}

void SistemaFalso::abrir_con_manejador(const std::string& direccion) {
  std::lock_guard bloqueo(mutex_);
  abiertos.push_back(direccion);
}

void SistemaFalso::mostrar_archivo(const std::filesystem::path& ruta) {
  std::lock_guard bloqueo(mutex_);
  mostrados.push_back(ruta);
}

base::Resultado<void> SistemaFalso::iniciar_proceso(const base::ArchivoAbierto& programa,
                                                    const std::vector<std::string>& argumentos) {
  std::lock_guard bloqueo(mutex_);
  if (error_proceso) return base::fallo(*error_proceso);
  // Runs while mutex_ is held, so it must not call SistemaFalso methods that lock it.
  if (al_iniciar) al_iniciar();
  procesos.emplace_back(programa.ruta(), argumentos);
  std::string contenido;
  char trozo[4096];
  // pread at offset contenido.size() leaves the descriptor's position untouched; a 5000-byte file
  // reads 4096 bytes at 0, 904 at 4096, then 0 at 5000 and stops.
  for (ssize_t n; (n = ::pread(programa.descriptor(), trozo, sizeof trozo, static_cast<off_t>(contenido.size()))) > 0;)
    contenido.append(trozo, static_cast<std::size_t>(n));
  contenidos.push_back(std::move(contenido));
  return {};
}

base::Resultado<void> SistemaFalso::iniciar_hilo(std::string nombre, std::function<void()> cuerpo) {
  std::lock_guard bloqueo(mutex_);
  if (error_hilo) return base::fallo(*error_hilo);
  // The body is kept and never run here.
  hilos.emplace_back(std::move(nombre), std::move(cuerpo));
  return {};
}

namespace {

class NotificacionFalsa : public plataforma::Notificacion {
 public:
  explicit NotificacionFalsa(NotificadorFalso& n) : n_(n) {}
  base::Resultado<void> al_tocar(std::function<void()> manejador) override {
    // The step is recorded first; on failure the handler is not kept.
    if (auto e = n_.paso("al_tocar")) return *e;
    manejador_ = std::move(manejador);
    return {};
  }
  std::function<void()> manejador_;

 private:
  NotificadorFalso& n_;
};

class EmisorFalso : public plataforma::EmisorNotificaciones {
 public:
  explicit EmisorFalso(NotificadorFalso& n) : n_(n) {}
  base::Resultado<void> mostrar(plataforma::Notificacion& notificacion) override {
    if (auto e = n_.paso("mostrar")) return *e;
    // The handler is copied as it stands when shown, so one set later is not seen by tocar.
    n_.mostradas.push_back(static_cast<NotificacionFalsa&>(notificacion).manejador_);
    return {};
  }

 private:
  NotificadorFalso& n_;
};

}  // namespace

std::optional<base::Error> NotificadorFalso::paso(const std::string& nombre, const std::string& argumento) {
  pasos.push_back(argumento.empty() ? nombre : nombre + " " + argumento);
  // Compared with the name alone, so falla_en "crear_emisor" fails whatever id is given.
  if (nombre == falla_en) return base::fallo(error);
  return std::nullopt;
}

base::Resultado<std::unique_ptr<plataforma::Notificacion>> NotificadorFalso::crear_notificacion(
    const plataforma::DocumentoXml& documento) {
  // Recorded before the step, so the document is kept even when creation fails.
  documentos.push_back(documento);
  if (auto e = paso("crear_notificacion")) return *e;
  return std::unique_ptr<plataforma::Notificacion>(std::make_unique<NotificacionFalsa>(*this));
}

base::Resultado<std::unique_ptr<plataforma::EmisorNotificaciones>> NotificadorFalso::crear_emisor(
    const std::string& id_aplicacion) {
  if (auto e = paso("crear_emisor", id_aplicacion)) return *e;
  return std::unique_ptr<plataforma::EmisorNotificaciones>(std::make_unique<EmisorFalso>(*this));
}

// Only records the pause, for example "esperar 500"; it never sleeps.
void NotificadorFalso::esperar(std::chrono::milliseconds tiempo) { paso("esperar", std::to_string(tiempo.count())); }

}  // namespace falso
