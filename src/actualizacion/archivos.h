// Writing an installer into the update folder so that it can be started later. Blocking, any
// thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "plataforma/resultado.h"

namespace morvela {

// Creates the file or truncates a regular one, owner-only with execute (0700) whatever the umask
// or the old file's mode, and writes every byte. The error is the system's text.
plataforma::Resultado<void> escribir_ejecutable(const std::filesystem::path& ruta, std::string_view datos);

}  // namespace morvela
