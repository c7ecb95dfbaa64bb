// The shell's compiled-in identity and addresses, all derived from the build-time configuration.
// Constants only; any thread.
#pragma once

#include <string_view>

#include "configuracion_generada.h"
#include "plataforma/aplicacion.h"

namespace morvela {

inline constexpr std::string_view PRODUCTO = "Morvela Lite";
inline constexpr std::string_view EJECUTABLE = "MorvelaLite";
inline constexpr std::string_view VERSION = "1.0.0";
inline constexpr std::string_view ID_APLICACION = MORVELA_CFG_ID_APLICACION;

// The web application: its origin (scheme, host and, in a test build, port), its host alone
// (what es_url_app compares) and its start address.
inline constexpr std::string_view APP_ORIGEN = MORVELA_CFG_ORIGEN_APP;
inline constexpr std::string_view APP_HOST = MORVELA_CFG_APP_HOST;
inline constexpr std::string_view APP_URL = MORVELA_CFG_APP_URL;

// The download site.
inline constexpr std::string_view HOST_DESCARGAS = MORVELA_CFG_HOST_DESCARGAS;
inline constexpr std::string_view URL_MANIFIESTO = MORVELA_CFG_URL_MANIFIESTO;

// The local page when none has been remembered.
inline constexpr std::string_view URL_PAGINA_LOCAL = "morvela://app.morvela.invalid/index.html";
static_assert(URL_PAGINA_LOCAL.substr(0, plataforma::ORIGEN_LOCAL.size()) == plataforma::ORIGEN_LOCAL);

}  // namespace morvela
