// The connection probe: does the web application answer now? Blocks its calling thread for at
// most 8 s; never call it on the main thread.
#pragma once

#include <chrono>
#include <string>

#include "red/http.h"

namespace morvela {

bool probar_conexion();
// The same probe for any address and deadline; probar_conexion() asks APP_URL + "health" in 8 s.
bool probar_conexion(const std::string& url, std::chrono::milliseconds tiempo_total);

}  // namespace morvela
