// The connection probe: does the web application answer now? Blocks its calling thread for at
// most 8 s; never call it on the main thread.
#pragma once

#include "plataforma/http.h"

namespace morvela {

bool probar_conexion();
plataforma::http::Peticion cabecera_sin_cache(plataforma::http::Peticion peticion);

}  // namespace morvela
