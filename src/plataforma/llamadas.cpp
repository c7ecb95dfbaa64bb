// A page's call on its way: the gate, the body read only for an admitted call, and the hand-over
// to the layer's facilities or to the shell's command handler.
#include "plataforma/llamadas.h"

#include <string>
#include <utility>

namespace plataforma::llamadas {

std::string argumento_invalido(const std::string& comando, const std::string& causa) {
  return "invalid args for command `" + comando + "`: " + causa;
}

void entregar_llamada(const Despacho& despacho, PeticionComando llamada) {
  if (atender_eventos(llamada) || atender_dialogo(llamada)) {
    return;
  }
  // A handler that declines keeps no claim on the answer; our own copy of the responder gives
  // the page its "not found", and is dropped silently if the handler answered after all.
  auto responder = llamada.responder;
  const std::string nombre = llamada.nombre;
  if (!despacho.manejador || !despacho.manejador(std::move(llamada))) {
    responder(RespuestaComando::rechazo("Command " + nombre + " not found"));
  }
}

void atender(const Despacho& despacho, PuertaVista& puerta, Llamada llamada) {
  std::optional<std::string> etiqueta;
  if (llamada.ventana != nullptr) etiqueta = llamada.ventana->etiqueta();
  auto decision = puerta.decidir(despacho.permisos, llamada.origen, llamada.ruta, etiqueta, llamada.uri_vista);
  if (decision.tipo == DecisionPuerta::Tipo::Cerrada) {
    llamada.contestar(false, como_json(decision.texto));
    return;
  }
  auto responder = crear_responder(std::move(llamada.contestar), decision.nombre, despacho.app);
  if (decision.tipo == DecisionPuerta::Tipo::Rechazada) {
    responder(RespuestaComando::rechazo(std::move(decision.texto)));
    return;
  }
  auto argumentos = llamada.argumentos(decision.nombre);
  if (!argumentos) {
    responder(RespuestaComando::rechazo(argumentos.error()));
    return;
  }
  auto [valor, memoria] = std::move(argumentos).valor();
  entregar_llamada(despacho, {decision.nombre, std::move(valor), llamada.ventana, &despacho.app, std::move(responder),
                              std::move(memoria)});
}

}  // namespace plataforma::llamadas
