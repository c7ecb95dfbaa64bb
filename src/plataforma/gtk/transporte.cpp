// The command scheme: every page call arrives here as a fetch() POST, is checked against the
// permission table by the engine's Origin header, and goes on to the layer's own facilities or
// to the shell's command handler.
#include "plataforma/gtk/transporte.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include <libsoup/soup.h>

namespace plataforma::gtk {

namespace {

struct Transporte {
  const acl::Tabla& permisos;
  ManejadorComandos manejador;
  Aplicacion& app;
  VentanaDe ventana_de;
};

constexpr unsigned ESTADO_SIN_ORIGEN = 403;
constexpr unsigned ESTADO_METODO = 405;

void despachar(Transporte& transporte, WebKitURISchemeRequest* peticion, const char* origen) {
  const char* ruta = webkit_uri_scheme_request_get_path(peticion);
  const auto nombre = detalle::nombre_de_ruta(ruta != nullptr ? ruta : "");
  auto responder = detalle::crear_responder(peticion, origen, nombre.value_or(""), transporte.app);
  if (!nombre) {
    responder(RespuestaComando::rechazo("invalid command name in " +
                                        std::string(webkit_uri_scheme_request_get_uri(peticion))));
    return;
  }

  WebKitWebView* vista = webkit_uri_scheme_request_get_web_view(peticion);
  Ventana* ventana = vista != nullptr ? transporte.ventana_de(vista) : nullptr;
  std::optional<acl::Llamante> llamante;
  if (ventana != nullptr) {
    const char* uri = webkit_web_view_get_uri(vista);
    llamante = detalle::decidir_llamante(origen, uri != nullptr ? uri : "", ventana->etiqueta());
  }
  // The table decides the commands it knows. A name it does not know at all (a typo, a wrong
  // letter case) is no command of anyone's: the handler declines it and the page learns that
  // it was not found rather than that it was refused.
  const bool conocido = transporte.permisos.permitidos.count(*nombre) != 0 || transporte.permisos.denegados.count(*nombre) != 0;
  if (conocido && (!llamante || !acl::comprobar(transporte.permisos, *nombre, *llamante))) {
    responder(RespuestaComando::rechazo(acl::texto_rechazo(*nombre)));
    return;
  }

  auto argumentos = detalle::leer_argumentos(peticion, *nombre);
  if (!argumentos) {
    responder(RespuestaComando::rechazo(argumentos.error()));
    return;
  }
  PeticionComando llamada{*nombre, std::move(argumentos).valor(), ventana, &transporte.app, responder};
  if (detalle::atender_eventos(llamada, transporte.ventana_de) || detalle::atender_dialogo(llamada)) {
    return;
  }
  // A handler that declines keeps no claim on the answer; our own copy of the responder gives
  // the page its "not found", and is dropped silently if the handler answered after all.
  if (!transporte.manejador || !transporte.manejador(std::move(llamada))) {
    responder(RespuestaComando::rechazo("Command " + *nombre + " not found"));
  }
}

void al_pedir(WebKitURISchemeRequest* peticion, gpointer datos) {
  auto& transporte = *static_cast<Transporte*>(datos);
  // The gate comes before anything else: a request without the engine's Origin (a navigation,
  // a resource load) or with another method never reaches a command, not even its name check.
  SoupMessageHeaders* cabeceras = webkit_uri_scheme_request_get_http_headers(peticion);
  const char* origen = cabeceras != nullptr ? soup_message_headers_get_one(cabeceras, "Origin") : nullptr;
  if (origen == nullptr) {
    detalle::rechazar_en_puerta(peticion, ESTADO_SIN_ORIGEN, "command requests must come from a page");
    return;
  }
  const char* metodo = webkit_uri_scheme_request_get_http_method(peticion);
  if (metodo == nullptr || std::strcmp(metodo, "POST") != 0) {
    detalle::rechazar_en_puerta(peticion, ESTADO_METODO, "command requests must use POST");
    return;
  }
  try {
    despachar(transporte, peticion, origen);
  } catch (const std::exception& error) {
    // Nothing may unwind into the engine; the responder answers the page from its destructor.
    std::cerr << "[cascaron] command request failed: " << error.what() << "\n";
  }
}

}  // namespace

void registrar_transporte(WebKitWebContext* contexto_web, const acl::Tabla& permisos, ManejadorComandos manejador,
                          Aplicacion& app, VentanaDe ventana_de) {
  if (!app.es_hilo_principal()) {
    std::cerr << "[cascaron] registrar_transporte called off the main thread\n";
    std::abort();
  }
  const std::string esquema(ESQUEMA_COMANDOS);
  auto* transporte = new Transporte{permisos, std::move(manejador), app, std::move(ventana_de)};
  webkit_web_context_register_uri_scheme(contexto_web, esquema.c_str(), al_pedir, transporte,
                                         [](gpointer datos) { delete static_cast<Transporte*>(datos); });
  // Without "secure" an https page may not fetch from the scheme. "CORS-enabled" lets pages make
  // CORS requests to it, so that our Access-Control-Allow-Origin decides who reads an answer.
  WebKitSecurityManager* seguridad = webkit_web_context_get_security_manager(contexto_web);
  webkit_security_manager_register_uri_scheme_as_secure(seguridad, esquema.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(seguridad, esquema.c_str());
}

}  // namespace plataforma::gtk
