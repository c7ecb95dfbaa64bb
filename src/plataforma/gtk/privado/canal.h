// The command channel: the calls of top-frame documents, which the shell's web process extension
// (extension_web/canal_web.cpp) hands to their webview with the document's origin as the engine
// holds it and the JSON text of the arguments in a sealed memory file. A body of many megabytes
// then reaches the UI process with one copy, where the command scheme moves it through the
// engine's request machinery several times over. Each call passes the same gate and the same
// limits as a call over the command scheme and goes on to the same handlers; frames and workers,
// which the extension never serves, keep the scheme alone. Main thread only, except the
// responders handed to the handlers.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "base/resultado.h"

namespace plataforma::gtk {

// The extension's folder as the build lays it out: "extension-web" beside the executable.
std::filesystem::path carpeta_extension_web();

// Has every web process of the context load the extension from `carpeta`, a folder that holds it
// and nothing else, inside the engine's sandbox. Without the folder the pages' calls take the
// command scheme, as they do where the extension is missing. After registrar_transporte, before
// any webview of the context exists.
void registrar_canal(WebKitWebContext* contexto_web, const std::filesystem::path& carpeta);

// Takes the calls of `vista`'s documents; once for each webview, when it is made.
void conectar_canal(WebKitWebView* vista);

}  // namespace plataforma::gtk
