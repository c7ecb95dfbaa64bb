// Writing an installer into the update folder so that it can be started later. Blocking, any
// thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/resultado.h"

namespace morvela {

// Removes whatever stands at the name without following it, creates the file anew, owner-only
// with execute (0700) whatever the umask, and writes every byte. The error is the system's text.
plataforma::Resultado<void> escribir_ejecutable(const std::filesystem::path& ruta, std::string_view datos);

}  // namespace morvela
