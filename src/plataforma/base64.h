// Strict standard Base64 (RFC 4648 alphabet, padding enforced). Pure function, any thread.
#pragma once

#include <string>
#include <string_view>

#include "plataforma/resultado.h"

namespace plataforma {

// Errors: "Invalid symbol B, offset N.", "Invalid input length: N",
// "Invalid last symbol B, offset N.", "Invalid padding".
Resultado<std::string> decodificar_base64(std::string_view texto);

}  // namespace plataforma
