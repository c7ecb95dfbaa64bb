// UTF-8 text: the one reader of code points that every layer decodes with, white space by the
// Unicode White_Space property, code point counting, and turning bytes or paths that need not be
// valid UTF-8 into valid text. Pure functions; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace base {

// True for the control characters: C0 (U+0000 to U+001F), DEL and C1 (U+0080 to U+009F).
bool es_control(char32_t punto);

// True for the code points that carry the Unicode White_Space property.
bool es_espacio_blanco(char32_t punto);

// The text without the White_Space code points at either end. Invalid UTF-8 is never trimmed.
std::string_view recortar_blancos(std::string_view texto);

// The first `maximo` code points of a valid UTF-8 text (the whole text when it is shorter).
std::string_view primeros_puntos(std::string_view texto, std::size_t maximo);

// The bytes as valid UTF-8: each ill-formed sequence becomes U+FFFD, one for each maximal subpart,
// as the Encoding Standard's decoder does.
std::string texto_valido(std::string_view bytes);

// The bytes as valid UTF-8, with each code point for which `cambiar` holds written as `por`.
std::string reemplazar_puntos(std::string_view bytes, bool (*cambiar)(char32_t), char por);

// The text with each control character (C0, DEL, C1), each line or paragraph separator (U+2028,
// U+2029) and each bidirectional control (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to
// U+2069) written as a visible escape: "\n", "\r" and "\t" by name, the others as "\u{1b}" or
// "\u{202e}". Everything else, ill-formed bytes included, stays as it was, so a text without
// any of them comes back unchanged.
std::string escapar_controles(std::string_view texto);

// A path as text, with U+FFFD for whatever is not valid Unicode.
std::string texto_de_ruta(const std::filesystem::path& ruta);

// Reads the code point that starts at `pos` and moves `pos` past it. An ill-formed sequence
// reads as U+FFFD and moves past its maximal prefix (at least one byte).
char32_t leer_punto(std::string_view texto, std::size_t& pos);

}  // namespace base
