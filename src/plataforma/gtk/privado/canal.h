// The command channel: the calls of every document of every frame, which the shell's web process
// extension (extension_web/canal_web.cpp) hands to their webview with the document's origin as
// the engine holds it and the JSON text of the arguments in a sealed memory file. A body of many
// megabytes then reaches the UI process with one copy, and a call that the gate refuses costs
// this process nothing of its body. Each call passes the same gate and the same limits and goes
// on to the same handlers. Main thread only, except the responders handed to the handlers.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "base/resultado.h"
#include "plataforma/acl.h"
#include "plataforma/aplicacion.h"

namespace plataforma::gtk {

using VentanaDe = std::function<Ventana*(WebKitWebView*)>;

// Keeps with the web context what its pages' calls need once they are decided: the table, the
// handler, the application and `ventana_de`, which finds the window that holds a webview
// (nullptr when none does). Once, before any webview exists; the table and the application must
// outlive the context.
void registrar_llamadas(WebKitWebContext* contexto_web, const acl::Tabla& permisos, ManejadorComandos manejador,
                        Aplicacion& app, VentanaDe ventana_de);

// The extension's folder as the build lays it out: "extension-web" beside the executable.
std::filesystem::path carpeta_extension_web();

// Has every web process of the context load the extension from `carpeta`, a folder that holds it
// and nothing else, inside the engine's sandbox. Without the folder no page's call reaches the
// shell, and the page API says so to each. After registrar_llamadas, before any webview of the
// context exists.
void registrar_canal(WebKitWebContext* contexto_web, const std::filesystem::path& carpeta);

// Takes the calls of `vista`'s documents; once for each webview, when it is made.
void conectar_canal(WebKitWebView* vista);

}  // namespace plataforma::gtk
