// Strict standard Base64 (RFC 4648 alphabet, padding enforced, the unused bits of the last
// symbol zero). Pure functions, any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/resultado.h"

namespace base {

// Errors: "Invalid symbol B, offset N.", "Invalid input length: N",
// "Invalid last symbol B, offset N.", "Invalid padding". Offsets count bytes of `texto`.

// Reads the whole text without decoding it: the decoded length, or the first error.
Resultado<std::size_t> comprobar_base64(std::string_view texto);

// Decodes in pieces of at most 256 KiB, handed in order to `destino`, so that a large text
// never needs its whole result in memory; stops early when `destino` answers false. A text
// that does not decode may have handed on its first pieces before the error: check it first
// with comprobar_base64 when nothing may be handed on for it.
Resultado<void> decodificar_base64(std::string_view texto, const std::function<bool(std::string_view)>& destino);

// The whole result at once.
Resultado<std::string> decodificar_base64(std::string_view texto);

}  // namespace base
