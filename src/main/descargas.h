// Where files reach the user's disk: downloads of window `main` and files the page saves.
// Main thread; nothing here keeps state between calls.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/resultado.h"
#include "plataforma/aplicacion.h"

namespace morvela {

// The user's Downloads folder, else the user's private temporary folder. Neither created nor
// tested.
std::filesystem::path carpeta_descargas();
std::string nombre_seguro(std::string_view propuesto);
// A path in the folder that names no existing entry: the name, else its numbered names, else
// the last-resort name. It is created exclusively (O_CREAT|O_EXCL, owner read and write, empty)
// before it is answered, so that no other writer can take it and no existing file is ever
// written over: a name that is taken, by anything or by a link wherever it leads, or that was
// taken in between, passes to the next. When even the last-resort name is taken, an error.
plataforma::Resultado<std::filesystem::path> ruta_libre(const std::filesystem::path& carpeta, std::string_view nombre);
// Appends one piece to the file being saved; false once a write has failed.
using EscribirTrozo = std::function<bool(std::string_view)>;
// Saves a new file, at a path chosen and created as ruta_libre does, whose content `contenido` writes
// piece by piece through the writer it is given. A write that fails part-way removes the file,
// so no truncated file is left. Errors are the system's text: its message and " (os error N)".
plataforma::Resultado<std::filesystem::path> guardar_archivo_libre(
    const std::filesystem::path& carpeta, std::string_view nombre,
    const std::function<void(const EscribirTrozo&)>& contenido);
plataforma::Resultado<std::filesystem::path> guardar_archivo_libre(const std::filesystem::path& carpeta,
                                                                   std::string_view nombre, std::string_view bytes);
void mostrar_en_explorador(const std::filesystem::path& ruta);
bool al_descargar(plataforma::Ventana& ventana, plataforma::EventoDescarga& evento);

// The Windows command line for showing a file: explorer.exe "/select,<path>" with the Windows
// quoting rules when the argument holds a blank or a tab.
std::string linea_explorador(const std::filesystem::path& ruta);
// Some("…") with backslashes, quotes and control characters escaped, or None.
std::string notacion_depuracion(const std::optional<std::filesystem::path>& ruta);

}  // namespace morvela
