// The layer's own page facilities: events between the shell and its pages, and the information
// dialog. Listening is checked against the permission table like any other command, and the page
// keeps a handler only once its listen call was allowed; the page API hands each event to the
// handlers that its document registered.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

#include "plataforma/argumentos.h"
#include "plataforma/facilidades.h"
#include "plataforma/llamadas.h"

namespace plataforma::llamadas {

namespace {

std::string nombre_evento_vacio(const std::string& comando) {
  return "invalid args `evento` for command `" + comando + "`: the event name is empty";
}

}  // namespace

bool atender_eventos(PeticionComando& peticion) {
  namespace f = facilidades;
  const std::string& nombre = peticion.nombre;
  if (std::find(f::EVENTOS.begin(), f::EVENTOS.end(), nombre) == f::EVENTOS.end()) {
    return false;
  }
  auto& responder = peticion.responder;
  auto evento = leer_texto(peticion.argumentos, nombre, "evento");
  if (!evento) {
    responder(RespuestaComando::rechazo(evento.error()));
    return true;
  }
  if (evento.valor()->empty()) {
    responder(RespuestaComando::rechazo(nombre_evento_vacio(nombre)));
    return true;
  }

  if (nombre == f::ESCUCHAR) {
    static std::atomic<std::uint64_t> siguiente{1};
    responder(RespuestaComando::exito(siguiente.fetch_add(1)));
    return true;
  }
  if (nombre == f::DEJAR_DE_ESCUCHAR) {
    const auto& args = peticion.argumentos;
    if (!args.contains("id") || !args["id"].is_number_unsigned()) {
      responder(RespuestaComando::rechazo("invalid args `id` for command `" + nombre +
                                          "`: expected the listener's id, an unsigned integer"));
      return true;
    }
    responder(RespuestaComando::exito(nullptr));
    return true;
  }

  // The payload is the page's own value, as deep as the reader let it be: it moves out of the
  // arguments, never copied.
  nlohmann::json carga;
  if (auto it = peticion.argumentos.find("carga"); it != peticion.argumentos.end()) carga = std::move(*it);
  if (nombre == f::EMITIR) {
    peticion.app->emitir(*evento.valor(), carga);
    responder(RespuestaComando::exito(nullptr));
    return true;
  }
  auto destino = leer_texto(peticion.argumentos, nombre, "destino");
  if (!destino) {
    responder(RespuestaComando::rechazo(destino.error()));
    return true;
  }
  peticion.app->emitir_a(*destino.valor(), *evento.valor(), carga);
  responder(RespuestaComando::exito(nullptr));
  return true;
}

// An information dialog with the page's title and text and one button, answered once the user
// closes it.
bool atender_dialogo(PeticionComando& peticion) {
  if (peticion.nombre != facilidades::DIALOGO_MENSAJE) {
    return false;
  }
  auto mensaje = leer_texto(peticion.argumentos, peticion.nombre, "mensaje");
  if (!mensaje) {
    peticion.responder(RespuestaComando::rechazo(mensaje.error()));
    return true;
  }
  auto titulo = leer_texto_opcional(peticion.argumentos, peticion.nombre, "titulo");
  if (!titulo) {
    peticion.responder(RespuestaComando::rechazo(titulo.error()));
    return true;
  }
  Dialogo dialogo;
  dialogo.titulo = titulo.valor().value_or("");
  dialogo.mensaje = *mensaje.valor();
  dialogo.boton_aceptar = "Aceptar";
  peticion.app->mostrar_dialogo(
      std::move(dialogo), [responder = peticion.responder](bool) { responder(RespuestaComando::exito(nullptr)); });
  return true;
}

}  // namespace plataforma::llamadas
