// The support log and the product's data folders. escribir_log may be called from any thread
// and never fails towards its caller.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace morvela {

// "[cascaron] " + message to standard error; with MORVELA_LOG exactly "1", also one line
// appended to cascaron.log in the product folder. Control characters, line separators and
// bidirectional controls in the message are written as escapes (escapar_controles), so that
// each call writes exactly one line in each place, read in the order it was written.
void escribir_log(std::string_view mensaje);

// LOCALAPPDATA (else the user's temporary folder) / "Olvex Software" / "Morvela Lite" /
// "actualizaciones". Creates nothing.
std::filesystem::path carpeta_actualizaciones();

// The file line: "+", the seconds right-aligned to 7 columns with one decimal, "s ", the message.
std::string linea_de_archivo(double segundos, std::string_view mensaje);

}  // namespace morvela
