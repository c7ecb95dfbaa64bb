// Writing an installer into the update folder so that it can be started later, and opening one
// found there. Blocking, any thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/archivo_abierto.h"
#include "base/resultado.h"

namespace morvela {

// Removes whatever stands at the name without following it, creates the file anew, owner-only
// with execute (0700) whatever the umask, and writes every byte. The error is the system's text.
base::Resultado<void> escribir_ejecutable(const std::filesystem::path& ruta, std::string_view datos);

// The file at `ruta`, opened without following a link, when it is the user's alone (see
// ArchivoAbierto::solo_del_usuario); anything else is refused. The error says which.
base::Resultado<base::ArchivoAbierto> abrir_propio(const std::filesystem::path& ruta);

}  // namespace morvela
