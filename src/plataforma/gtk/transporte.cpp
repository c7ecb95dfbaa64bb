// The command scheme: every page call arrives here as a fetch() POST, is checked against the
// permission table by the engine's Origin header, and goes on to the layer's own facilities or
// to the shell's command handler.
#include "privado/transporte.h"

#include <cstdlib>
#include <iostream>
#include <string>

#include <libsoup/soup.h>

#include "base/resguardo.h"

namespace plataforma::gtk {

namespace {

constexpr unsigned ESTADO_FALLO = 500;

using Transporte = detalle::Despacho;

// Where registrar_transporte leaves the Despacho on the web context, for the command channel.
constexpr const char* CLAVE_DESPACHO = "morvela-despacho";

// `entregada` is set once something owns the answer: the gate's own, or a responder, which
// answers from its destructor if nothing else does.
void despachar(Transporte& transporte, WebKitURISchemeRequest* peticion, bool& entregada) {
  SoupMessageHeaders* cabeceras = webkit_uri_scheme_request_get_http_headers(peticion);
  const char* origen = cabeceras != nullptr ? soup_message_headers_get_one(cabeceras, "Origin") : nullptr;
  const char* metodo = webkit_uri_scheme_request_get_http_method(peticion);
  const char* ruta = webkit_uri_scheme_request_get_path(peticion);
  const char* uri_peticion = webkit_uri_scheme_request_get_uri(peticion);
  WebKitWebView* vista = webkit_uri_scheme_request_get_web_view(peticion);
  Ventana* ventana = vista != nullptr ? transporte.ventana_de(vista) : nullptr;
  std::optional<std::string> etiqueta;
  const char* uri_vista = nullptr;
  if (ventana != nullptr) {
    etiqueta = ventana->etiqueta();
    uri_vista = webkit_web_view_get_uri(vista);
  }

  auto puerta = detalle::decidir_puerta(transporte.permisos, metodo != nullptr ? metodo : "", origen,
                                        uri_peticion != nullptr ? uri_peticion : "", ruta != nullptr ? ruta : "",
                                        etiqueta, uri_vista != nullptr ? uri_vista : "");
  if (puerta.tipo == detalle::DecisionPuerta::Tipo::Cerrada) {
    entregada = true;
    detalle::rechazar_en_puerta(peticion, puerta.estado, puerta.texto);
    return;
  }
  auto responder = detalle::crear_responder(peticion, origen, puerta.nombre, transporte.app);
  entregada = true;
  if (puerta.tipo == detalle::DecisionPuerta::Tipo::Rechazada) {
    responder(RespuestaComando::rechazo(std::move(puerta.texto)));
    return;
  }

  auto argumentos = detalle::leer_argumentos(peticion, puerta.nombre);
  if (!argumentos) {
    responder(RespuestaComando::rechazo(argumentos.error()));
    return;
  }
  detalle::entregar_llamada(transporte,
                            {puerta.nombre, std::move(argumentos).valor(), ventana, &transporte.app, responder});
}

void al_pedir(WebKitURISchemeRequest* peticion, gpointer datos) {
  auto& transporte = *static_cast<Transporte*>(datos);
  // Nothing may unwind into the engine. A request that failed before anything owned its answer
  // is finished here, so that no page waits for ever.
  bool entregada = false;
  if (resguardar("command request", [&] { despachar(transporte, peticion, entregada); }) || entregada) return;
  resguardar("command request", [&] {
    detalle::rechazar_en_puerta(peticion, ESTADO_FALLO, "the command request failed");
  });
}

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

void registrar_transporte(WebKitWebContext* contexto_web, const acl::Tabla& permisos, ManejadorComandos manejador,
                          Aplicacion& app, VentanaDe ventana_de) {
  if (!app.es_hilo_principal()) {
    std::cerr << "[cascaron] registrar_transporte called off the main thread\n";
    std::abort();
  }
  const std::string esquema(ESQUEMA_COMANDOS);
  auto* transporte = new Transporte{permisos, std::move(manejador), app, std::move(ventana_de)};
  // The scheme owns it; the context keeps it for as long as the scheme does.
  g_object_set_data(G_OBJECT(contexto_web), CLAVE_DESPACHO, transporte);
  webkit_web_context_register_uri_scheme(contexto_web, esquema.c_str(), al_pedir, transporte,
                                         [](gpointer datos) { delete static_cast<Transporte*>(datos); });
  // Without "secure" an https page may not fetch from the scheme. "CORS-enabled" lets pages make
  // CORS requests to it, so that our Access-Control-Allow-Origin decides who reads an answer.
  WebKitSecurityManager* seguridad = webkit_web_context_get_security_manager(contexto_web);
  webkit_security_manager_register_uri_scheme_as_secure(seguridad, esquema.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(seguridad, esquema.c_str());
}

}  // namespace plataforma::gtk
