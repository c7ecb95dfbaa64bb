// Where a page's call goes once its gate let it through: the layer's own facilities, else the
// shell's command handler.
#include "privado/transporte.h"

#include <cstdlib>
#include <iostream>
#include <string>

namespace plataforma::gtk {

namespace {

// Where registrar_llamadas leaves the Despacho on the web context, for the command channel.
constexpr const char* CLAVE_DESPACHO = "morvela-despacho";

}  // namespace

namespace detalle {

Despacho* despacho_de(WebKitWebContext* contexto_web) {
  return static_cast<Despacho*>(g_object_get_data(G_OBJECT(contexto_web), CLAVE_DESPACHO));
}

void entregar_llamada(const Despacho& despacho, PeticionComando llamada) {
  if (atender_eventos(llamada, despacho.ventana_de) || atender_dialogo(llamada)) {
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

}  // namespace detalle

void registrar_llamadas(WebKitWebContext* contexto_web, const acl::Tabla& permisos, ManejadorComandos manejador,
                        Aplicacion& app, VentanaDe ventana_de) {
  if (!app.es_hilo_principal()) {
    std::cerr << "[cascaron] registrar_llamadas called off the main thread\n";
    std::abort();
  }
  // The context owns it and lets it go with itself.
  g_object_set_data_full(G_OBJECT(contexto_web), CLAVE_DESPACHO,
                         new detalle::Despacho{permisos, std::move(manejador), app, std::move(ventana_de)},
                         [](gpointer datos) { delete static_cast<detalle::Despacho*>(datos); });
}

}  // namespace plataforma::gtk
