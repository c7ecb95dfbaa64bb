// The platform's argument reader: a command's arguments from the page's JSON object, with the
// rejection texts pages see. The shell's commands and the layer's own facility commands both read
// through it. A long text of the body may still lie where the body lies (a mark of
// analizar_json_en_sitio): a text reader puts its copy in place first, a view reader takes it
// where it lies. Any thread, one reader of a request at a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/resultado.h"

namespace plataforma {

// A text: the key must be present and hold a JSON string. The answer points into `argumentos`.
base::Resultado<const std::string*> leer_texto(nlohmann::json& argumentos, std::string_view comando,
                                               std::string_view clave);
// The same, where it lies: in the body for a long plain text, else in `argumentos`; valid while
// both are. The only reader for a text of many megabytes that is used once and not kept.
base::Resultado<std::string_view> leer_vista(const nlohmann::json& argumentos, std::string_view comando,
                                             std::string_view clave);
// An optional text: absent and null both mean "not given"; anything else must be a string.
base::Resultado<std::optional<std::string>> leer_texto_opcional(nlohmann::json& argumentos, std::string_view comando,
                                                                std::string_view clave);

}  // namespace plataforma
