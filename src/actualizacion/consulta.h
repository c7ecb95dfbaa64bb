// The manifest check: does the download site offer a version newer than the shell's? Blocks its
// calling thread for up to the deadline; never call it on the main thread. Writes no log line.
// The record it answers belongs to the caller; two checks share nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

#include "actualizacion/cliente.h"
#include "actualizacion/manifiesto.h"
#include "base/resultado.h"

namespace morvela {

// The largest manifest body that is read; a longer one is refused as one that is not understood.
inline constexpr std::size_t MAXIMO_MANIFIESTO = std::size_t{1} << 20;

// Nothing when no newer version is offered, the newer version's record, or an error text.
base::Resultado<std::optional<Manifiesto>> consultar_manifiesto();

// The same check against another address or with a shorter deadline, for the tests.
base::Resultado<std::optional<Manifiesto>> consultar_manifiesto(std::string_view direccion,
                                                                std::chrono::milliseconds plazo);

}  // namespace morvela
