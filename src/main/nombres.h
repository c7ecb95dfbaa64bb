// Safe file names: what a page or a download proposes, made fit to be a file's name. Pure
// functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace morvela {

// The name of a file whose proposed name leaves nothing usable.
inline constexpr std::string_view NOMBRE_PREDETERMINADO = "descarga";

// The backslash, the slash, the colon, "*", "?", the double quote, "<", ">", "|" and every control
// character become "-"; then White_Space and then dots are trimmed at both ends. Never empty:
// NOMBRE_PREDETERMINADO when nothing is left.
std::string nombre_seguro(std::string_view propuesto);

}  // namespace morvela
