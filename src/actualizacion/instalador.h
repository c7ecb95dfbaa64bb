// Putting the offered version's installer into the update folder, verified against the
// manifest's SHA-256. Blocks its calling thread (never the main thread) through the download;
// writes no log line. Takes no lock: two runs for one version share the file names, so the
// caller keeps to one run at a time.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "actualizacion/cliente.h"
#include "actualizacion/manifiesto.h"
#include "base/resultado.h"

namespace morvela {

// The answer for an installer whose bytes are not the published ones.
inline constexpr std::string_view NO_COINCIDE =
    "El instalador descargado no coincide con el publicado (SHA-256); no se instala.";

// The installer's full path, "MorvelaLite_Setup_" + version + ".exe" in carpeta_actualizaciones(),
// holding exactly the published bytes; or an error text. Reads only version, url and sha256 of a
// record that consultar_manifiesto accepted. A file at that name is reused only when it is the
// user's alone (abrir_propio); the url is read again as the manifest check read it, and its
// answer is given for one that does not pass; what is written ends the user's, 0700, one name.
base::Resultado<std::filesystem::path> descargar_instalador(const Manifiesto& manifiesto);

// The same into another folder or with a shorter deadline, for the tests and the benchmark.
base::Resultado<std::filesystem::path> descargar_instalador(const Manifiesto& manifiesto,
                                                            const std::filesystem::path& carpeta,
                                                            std::chrono::milliseconds plazo);

}  // namespace morvela
