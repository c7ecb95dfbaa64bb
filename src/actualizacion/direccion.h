// The one reading of an address the updater fetches. The URL parser reads it, and what the HTTP
// library is then handed is the parser's own serialisation, never the text as written: two
// parsers that read one text differently (a backslash, a NUL, a tab) would check one host and
// fetch another. Pure, any thread.
#pragma once

#include <string_view>

#include "base/resultado.h"
#include "web/url.h"

namespace morvela {

// The failure for a text that holds a control character.
inline constexpr std::string_view CARACTER_DE_CONTROL = "control character in the URL";

// The parsed address, or the parser's failure text. A text holding any control character (C0,
// DEL or C1) fails too, as one the parser cannot read: the parser drops tabs and line breaks
// and escapes the rest, where C text ends at a NUL and other readers refuse or keep them.
base::Resultado<web::Url> analizar_direccion(std::string_view texto);

}  // namespace morvela
