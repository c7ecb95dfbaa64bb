// A command's JSON body read into a JSON value. A page may hand over one argument of many
// megabytes (a file's Base64 text): such long strings of plain characters are taken out of the
// body before the JSON parser sees it and moved into the value afterwards, so that they are
// neither lexed character by character nor copied. The answer is exactly what
// nlohmann::json::parse gives for the same text, except that a value nested deeper than
// PROFUNDIDAD_MAXIMA is refused: the library copies, compares and writes values recursively, so
// a page's hand-made body of a hundred thousand brackets would overflow the stack of whatever
// touched it next. Pure; any thread.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "base/resultado.h"

namespace plataforma {

// Arrays and objects inside one another, the outermost counted as 1. No real argument comes
// near it.
inline constexpr std::size_t PROFUNDIDAD_MAXIMA = 256;

// The value, or why there is none: "the body is not JSON text" or "the body is nested deeper
// than 256 levels". The text's memory may end up in the answer.
Resultado<nlohmann::json> analizar_json_argumentos(std::string texto);

namespace detalle {
// The same with the length from which a plain string is taken out, for tests and fuzzing.
Resultado<nlohmann::json> analizar_json_argumentos(std::string texto, std::size_t largo_minimo);
}  // namespace detalle

}  // namespace plataforma
