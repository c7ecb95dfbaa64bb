// A command's JSON body read into a JSON value. A page may hand over one argument of many
// megabytes (a file's Base64 text): such long strings of plain characters are taken out of the
// body before the JSON parser sees it and moved into the value afterwards, so that they are
// neither lexed character by character nor copied. The answer is exactly what
// nlohmann::json::parse gives for the same text. Pure; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace plataforma {

// Nothing when the text is not one JSON text. The text's memory may end up in the answer.
std::optional<nlohmann::json> analizar_json_argumentos(std::string texto);

namespace detalle {
// The same with the length from which a plain string is taken out, for tests and fuzzing.
std::optional<nlohmann::json> analizar_json_argumentos(std::string texto, std::size_t largo_minimo);
}  // namespace detalle

}  // namespace plataforma
