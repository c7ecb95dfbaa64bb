// Reading version texts into lists of numbers and comparing those lists. Pure functions, any
// thread.
#pragma once

#include <compare>
#include <cstdint>
#include <string_view>
#include <vector>

namespace morvela {

using ListaVersion = std::vector<std::uint64_t>;

// The numbers of a version text in order: white space (Unicode White_Space) trimmed at both
// ends, every leading lower-case "v" dropped, pieces split at "." and "-", one leading "+"
// dropped from each piece; pieces that are not a 64-bit unsigned decimal number are skipped.
ListaVersion partes_version(std::string_view texto);

// Position by position from the first; when one list is a prefix of the other, the longer one
// is greater. No trailing zeros are dropped and no pre-release rule applies.
std::strong_ordering comparar_versiones(const ListaVersion& a, const ListaVersion& b);

}  // namespace morvela
