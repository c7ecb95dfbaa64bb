// Showing a saved file to the user: Explorer on Windows, the desktop's file manager here. Any
// thread; never waits and reports nothing.
#pragma once

#include <filesystem>
#include <string>

namespace morvela {

// Asks the system to show the file selected in its folder; a failure is dropped.
void mostrar_en_explorador(const std::filesystem::path& ruta);

// The Windows command line for showing a file: explorer.exe "/select,<path>" with the Windows
// quoting rules when the argument holds a blank or a tab. The Windows backend's piece, kept here
// with its tests.
std::string linea_explorador(const std::filesystem::path& ruta);

}  // namespace morvela
