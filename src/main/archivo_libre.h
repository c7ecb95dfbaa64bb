// A new file under a name that nothing in its folder uses yet: the name itself, else its numbered
// names, else a last-resort name, created exclusively so that no existing file is ever written
// over. Used by the download rule and by guardar_archivo on the main thread; keeps no state.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "base/resultado.h"

namespace morvela {

// A path in the folder that names no existing entry: the name, else " (2)" to " (999)" before its
// extension, else the stem, a blank and the process id. It is created exclusively (O_CREAT|O_EXCL,
// owner read and write, empty) before it is answered, so that no other writer can take it and no
// existing file is ever written over: a name that is taken, by anything or by a link wherever it
// leads, or that was taken in between, passes to the next. When even the last-resort name is
// taken, an error. Errors are the system's text: its message and " (os error N)".
base::Resultado<std::filesystem::path> ruta_libre(const std::filesystem::path& carpeta, std::string_view nombre);

// Appends one piece to the file being saved; false once a write has failed.
using EscribirTrozo = std::function<bool(std::string_view)>;

// Saves a new file, at a path chosen and created as ruta_libre does, whose content `contenido`
// writes piece by piece through the writer it is given. A write that fails part-way removes the
// file, so no truncated file is left.
base::Resultado<std::filesystem::path> guardar_archivo_libre(
    const std::filesystem::path& carpeta, std::string_view nombre,
    const std::function<void(const EscribirTrozo&)>& contenido);
base::Resultado<std::filesystem::path> guardar_archivo_libre(const std::filesystem::path& carpeta,
                                                             std::string_view nombre, std::string_view bytes);

}  // namespace morvela
