// The updater's HTTP client: a new one for every manifest check and every installer download,
// so that no connection, cookie or cached answer carries over. Any thread; the client belongs
// to the caller.
#pragma once

#include <chrono>
#include <string>

#include "red/http.h"

namespace morvela {

// One deadline per request, from the start of sending until the body has been read to its end.
inline constexpr std::chrono::milliseconds PLAZO_ACTUALIZACION{120'000};

std::string agente_usuario_actualizacion();

// The total deadline, the User-Agent and https on every hop are set; everything else stays as
// the client has it. A client that cannot be built answers the client's own error text. `plazo` exists so that
// tests need not wait two minutes.
base::Resultado<red::Cliente> cliente_http(std::chrono::milliseconds plazo = PLAZO_ACTUALIZACION);

}  // namespace morvela
