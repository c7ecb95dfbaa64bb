// Reading a command's arguments from the page's JSON object, with the rejection texts pages
// see. Pure functions over the request's arguments; the main thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "plataforma/resultado.h"

namespace morvela {

// A text: the key must be present and hold a JSON string. The answer points into `argumentos`.
plataforma::Resultado<const std::string*> leer_texto(const nlohmann::json& argumentos, std::string_view comando,
                                                     std::string_view clave);
// An optional text: absent and null both mean "not given"; anything else must be a string.
plataforma::Resultado<std::optional<std::string>> leer_texto_opcional(const nlohmann::json& argumentos,
                                                                      std::string_view comando,
                                                                      std::string_view clave);

}  // namespace morvela
