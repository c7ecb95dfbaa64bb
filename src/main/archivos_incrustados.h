// The table of embedded files (the local page and its logo, Brotli-compressed at build time) and
// how the local origin serves them. Read-only data; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "plataforma/aplicacion.h"

namespace morvela {

// The decompressed bytes of the file with exactly this key ("/index.html"), or nothing.
std::optional<std::string> buscar_incrustado(std::string_view clave);

// Answers a request for the local origin by its path: the file, else the path with ".html", else
// the path with "/index.html", else the local page itself.
plataforma::ArchivoServido servir_local(std::string_view ruta);

}  // namespace morvela
