// The local asset scheme: ORIGEN_LOCAL serves the embedded files through the shell's own
// lookup. Registered once on the main thread, before any webview loads.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string_view>

#include "plataforma/aplicacion.h"

namespace plataforma::gtk {

void registrar_esquema_local(WebKitWebContext* contexto_web,
                             std::function<ArchivoServido(std::string_view ruta)> servir);

}  // namespace plataforma::gtk
