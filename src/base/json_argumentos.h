// A command's JSON body read into a JSON value. A page may hand over one argument of many
// megabytes (a file's Base64 text): such long strings of plain characters are found at memory
// speed and taken out of the body before the JSON parser sees it, so that they are neither lexed
// character by character nor copied more than their use needs. The answer is exactly what
// nlohmann::json::parse gives for the same text, except that a value nested deeper than
// PROFUNDIDAD_MAXIMA is refused: the library copies, compares and writes values recursively, so
// a page's hand-made body of a hundred thousand brackets would overflow the stack of whatever
// touched it next. Pure; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/resultado.h"

namespace base {

// Arrays and objects inside one another, the outermost counted as 1. No real argument comes
// near it.
inline constexpr std::size_t PROFUNDIDAD_MAXIMA = 256;

// The value, or why there is none: "the body is not JSON text" or "the body is nested deeper
// than 256 levels". The text's memory may end up in the answer.
Resultado<nlohmann::json> analizar_json_argumentos(std::string texto);

// The same over a text that stays where it lies for as long as the value is used: each member
// of the outermost object whose value is a long plain string holds a mark that points into
// `texto` (texto_en_sitio) in place of a copy; every other value is the library's own. A mark
// is never written out or compared as a string: whoever hands the value on to anything but the
// argument reader first puts the copies back (poner_textos_en_sitio).
Resultado<nlohmann::json> analizar_json_en_sitio(std::string_view texto);

// The text a mark points to; nothing for any other value.
std::optional<std::string_view> texto_en_sitio(const nlohmann::json& valor);

// Replaces a mark with a copy of its text; any other value stays as it is.
void poner_texto_en_sitio(nlohmann::json& valor);
// The same for every member of an object.
void poner_textos_en_sitio(nlohmann::json& valor);

namespace detalle {
// The same with the length from which a plain string is taken out, for tests and fuzzing.
Resultado<nlohmann::json> analizar_json_argumentos(std::string texto, std::size_t largo_minimo);
Resultado<nlohmann::json> analizar_json_en_sitio(std::string_view texto, std::size_t largo_minimo);
}  // namespace detalle

}  // namespace base
