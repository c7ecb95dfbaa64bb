// The platform's argument reader: a command's arguments from the page's JSON object, with the
// rejection texts pages see. The shell's commands and the layer's own facility commands both read
// through it. Pure functions over the request's arguments; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/resultado.h"

namespace plataforma {

// A text: the key must be present and hold a JSON string. The answer points into `argumentos`.
Resultado<const std::string*> leer_texto(const nlohmann::json& argumentos, std::string_view comando,
                                         std::string_view clave);
// An optional text: absent and null both mean "not given"; anything else must be a string.
Resultado<std::optional<std::string>> leer_texto_opcional(const nlohmann::json& argumentos, std::string_view comando,
                                                          std::string_view clave);

}  // namespace plataforma
