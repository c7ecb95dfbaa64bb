// The set-up step: run once by the platform on the main thread when its event loop starts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/resultado.h"
#include "plataforma/aplicacion.h"
#include "web/url.h"

namespace morvela {

base::Resultado<void> configurar_app(plataforma::Aplicacion& app);

// The bridge script as injected: every "__VERSION_CASCARON__" replaced by the version and every
// "__ORIGEN_APP_CASCARON__" by the web application's configured origin.
std::string script_puente_inyectado();

// The web engine's proxy from MORVELA_PROXY (logging what it decides), or none.
std::optional<web::Url> proxy_del_entorno();

}  // namespace morvela
