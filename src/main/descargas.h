// The downloads of window `main`: where they go, the rule that names each one and shows it when
// it has finished, and the finished line's notation of the path. Main thread; nothing here keeps
// state between calls.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "plataforma/aplicacion.h"

namespace morvela {

// The user's Downloads folder, else the user's private temporary folder. Neither created nor
// tested.
std::filesystem::path carpeta_descargas();

// The download rule: a requested download gets a new file of its own in Downloads under the safe
// form of the name the engine proposed; a finished one is logged and, when it succeeded, shown.
bool al_descargar(plataforma::Ventana& ventana, plataforma::EventoDescarga& evento);

// Some("…") with backslashes, quotes and control characters escaped, or None.
std::string notacion_depuracion(const std::optional<std::filesystem::path>& ruta);

}  // namespace morvela
