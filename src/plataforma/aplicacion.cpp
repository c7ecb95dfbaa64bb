/*
 * Gives the abstract window and application handles their public members, each forwarding to a
 * backend _impl override. Main-thread members abort the process when called elsewhere; the
 * any-thread members call straight through on the main thread and otherwise post a task with
 * en_hilo_principal that copies or moves their arguments. The Constructor setters only record
 * facilities and callbacks for the backend, each returning *this for chaining.
 */
#include "plataforma/aplicacion.h"

#include <cstdlib>
#include <iostream>

namespace plataforma {

namespace {
// A main-thread member called from another thread is a data race in the toolkit: stop at once.
void exigir_hilo_principal(const Aplicacion& app, const char* quien) {
  // The message goes straight to std::cerr, not through the shell's log, and abort skips
  // destructors and exit handlers.
  if (!app.es_hilo_principal()) {
    std::cerr << "[cascaron] " << quien << " called off the main thread\n";
    std::abort();
  }
}
}  // namespace

base::Resultado<void> Ventana::navegar(const web::Url& url) {
  exigir_hilo_principal(aplicacion(), "Ventana::navegar");
  return navegar_impl(url);
}
void Ventana::desminimizar() {
  exigir_hilo_principal(aplicacion(), "Ventana::desminimizar");
  desminimizar_impl();
}
void Ventana::mostrar() {
  exigir_hilo_principal(aplicacion(), "Ventana::mostrar");
  mostrar_impl();
}
void Ventana::enfocar() {
  exigir_hilo_principal(aplicacion(), "Ventana::enfocar");
  enfocar_impl();
}

Ventana* Aplicacion::ventana(std::string_view etiqueta) {
  exigir_hilo_principal(*this, "Aplicacion::ventana");
  return ventana_impl(etiqueta);
}

base::Resultado<void> Aplicacion::crear_ventana(AtributosVentana atributos) {
  exigir_hilo_principal(*this, "Aplicacion::crear_ventana");
  return crear_ventana_impl(std::move(atributos));
}

void Aplicacion::salir(int codigo) {
  if (es_hilo_principal()) {
    salir_impl(codigo);
    return;
  }
  // The task captures this, which holds because the handle lives for the whole process; from
  // another thread salir returns before the loop ends.
  en_hilo_principal([this, codigo] { salir_impl(codigo); });
}

void Aplicacion::emitir(const std::string& evento, const nlohmann::json& carga) {
  // On the main thread the payload goes out as it is, however large; from elsewhere it is copied
  // for the main thread to send.
  if (es_hilo_principal()) {
    emitir_impl(evento, carga);
    return;
  }
  en_hilo_principal([this, evento, carga] { emitir_impl(evento, carga); });
}

void Aplicacion::emitir_a(const std::string& etiqueta, const std::string& evento, const nlohmann::json& carga) {
  if (es_hilo_principal()) {
    emitir_a_impl(etiqueta, evento, carga);
    return;
  }
  en_hilo_principal([this, etiqueta, evento, carga] { emitir_a_impl(etiqueta, evento, carga); });
}

void Aplicacion::mostrar_dialogo(Dialogo dialogo, std::function<void(bool)> respuesta) {
  if (es_hilo_principal()) {
    mostrar_dialogo_impl(std::move(dialogo), std::move(respuesta));
    return;
  }
  // mutable lets the moved-in dialog and callback be moved out again when the task runs.
  en_hilo_principal([this, d = std::move(dialogo), r = std::move(respuesta)]() mutable {
    mostrar_dialogo_impl(std::move(d), std::move(r));
  });
}

Constructor& Constructor::con_instancia_unica(AlAbrirOtraInstancia alabrir) {
  // Calling it twice lists the facility twice and keeps only the last callback.
  facilidades_.push_back(Facilidad::InstanciaUnica);
  al_abrir_ = std::move(alabrir);
  return *this;
}
Constructor& Constructor::con_dialogo() {
  facilidades_.push_back(Facilidad::Dialogo);
  return *this;
}
Constructor& Constructor::con_manejador(ManejadorComandos manejador) {
  manejador_ = std::move(manejador);
  return *this;
}
Constructor& Constructor::con_configuracion(PasoConfiguracion paso) {
  configurar_ = std::move(paso);
  return *this;
}

}  // namespace plataforma
