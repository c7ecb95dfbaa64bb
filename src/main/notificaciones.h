// Notifications for the web application: the command `notificar`, which shows one and runs on
// the main thread, and the handler of a click on one, which any thread may call. Neither keeps
// anything of its own; the click's address lives with the notification the system keeps.
#pragma once

#include <string>
#include <string_view>

#include "plataforma/aplicacion.h"

namespace morvela {

// The event a click sends to the pages, with the notification's address as a JSON string.
inline constexpr std::string_view EVENTO_NAVEGAR = "morvela:navegar";
// Where a click leads when the page named no address.
inline constexpr std::string_view DIRECCION_NOTIFICACIONES = "/notificaciones";

// Reads `titulo`, `mensaje` and the optional `url` from the request and shows the notification
// under the application identifier; resolves with null once the system has taken it.
plataforma::RespuestaComando notificar(plataforma::PeticionComando& peticion);

// Brings window `main` forward and sends EVENTO_NAVEGAR with `direccion` to every page.
void al_tocar_notificacion(plataforma::Aplicacion& app, const std::string& direccion);

}  // namespace morvela
