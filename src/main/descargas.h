// Where files reach the user's disk: downloads of window `main` and files the page saves.
// Main thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "plataforma/aplicacion.h"
#include "plataforma/resultado.h"

namespace morvela {

std::filesystem::path carpeta_descargas();
std::string nombre_seguro(std::string_view propuesto);
std::filesystem::path ruta_libre(const std::filesystem::path& carpeta, std::string_view nombre);
// The free path of ruta_libre, created exclusively (O_CREAT|O_EXCL) so that no other writer can
// take it; the next free name when the chosen one was taken in between. Never an existing file.
plataforma::Resultado<std::filesystem::path> reservar_ruta_libre(const std::filesystem::path& carpeta,
                                                                 std::string_view nombre);
void mostrar_en_explorador(const std::filesystem::path& ruta);
bool al_descargar(plataforma::Ventana& ventana, plataforma::EventoDescarga& evento);

// The Windows command line for showing a file: explorer.exe "/select,<path>" with the Windows
// quoting rules when the argument holds a blank or a tab.
std::string linea_explorador(const std::filesystem::path& ruta);
// Some("…") with backslashes, quotes and control characters escaped, or None.
std::string notacion_depuracion(const std::optional<std::filesystem::path>& ruta);

}  // namespace morvela
