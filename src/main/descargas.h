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
// The first of the name, its numbered names and the last-resort name whose metadata cannot be
// read. Only looks: the answer may be taken by the time it is used.
std::filesystem::path ruta_libre(const std::filesystem::path& carpeta, std::string_view nombre);
// The free path of ruta_libre, created exclusively (O_CREAT|O_EXCL, owner read and write) so
// that no other writer can take it; the next free name when the chosen one was taken in
// between. Never an existing file: when even the last-resort name is taken, an error.
plataforma::Resultado<std::filesystem::path> reservar_ruta_libre(const std::filesystem::path& carpeta,
                                                                 std::string_view nombre);
// Appends one piece to the file being saved; false once a write has failed.
using EscribirTrozo = std::function<bool(std::string_view)>;
// Saves a new file, reserved as reservar_ruta_libre does, whose content `contenido` writes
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
