// Downloads of the application's windows, handed to each window's download rule: the request,
// with the engine's suggested file name as the destination the rule may replace, and one
// report when the download ends. Main thread only.
#pragma once

#include <webkit2/webkit2.h>

namespace plataforma::gtk {

class AplicacionGtk;

// Once per web context; `app` outlives the context.
void conectar_descargas(WebKitWebContext* contexto_web, AplicacionGtk& app);

}  // namespace plataforma::gtk
