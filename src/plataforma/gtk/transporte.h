// Page commands and events on WebKitGTK: commands travel as fetch() POSTs to the command scheme,
// decided by the engine's Origin header; events reach the pages through evaluate_javascript.
// Main thread only, except the responders handed to the command handler.
#pragma once

#include <functional>
#include <string>

#include <webkit2/webkit2.h>

#include "plataforma/acl.h"
#include "plataforma/aplicacion.h"

namespace plataforma::gtk {

// Registers the command scheme on the web context; once, before any webview exists.
// `ventana_de` finds the window that holds a webview (nullptr when none does).
void registrar_transporte(WebKitWebContext* contexto_web, const acl::Tabla& permisos, ManejadorComandos manejador,
                          Aplicacion& app, std::function<Ventana*(WebKitWebView*)> ventana_de);

// Hands the event to the handlers that the documents of `vista` registered for it.
void entregar_evento(WebKitWebView* vista, const std::string& evento, const std::string& carga_json);

}  // namespace plataforma::gtk
