// Hexadecimal text of digests: the test a published digest must pass and the text form a computed
// digest is compared in. Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/sha256.h"

namespace morvela {

// True when every character is an ASCII hexadecimal digit of either case; true for "".
bool es_hex(std::string_view texto);

// The digest as 64 lower-case hexadecimal characters, high half of each byte first.
std::string texto_hex(const base::Resumen256& resumen);

// True when `texto` is the hexadecimal form of `resumen`, whatever the case of its letters.
bool mismo_resumen(const base::Resumen256& resumen, std::string_view texto);

}  // namespace morvela
