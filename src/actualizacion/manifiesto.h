// The update manifest record and its strict JSON form. Plain value type and pure functions, any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace morvela {

// Texts are kept exactly as read, after JSON unescaping; nothing is trimmed or normalised.
struct Manifiesto {
  std::string version;
  std::string url;
  std::string sha256;
  std::uint64_t bytes = 0;
  std::string notas;
  std::string publicada;

  bool operator==(const Manifiesto&) const = default;
};

// Reads a whole answer body as one strict JSON object holding the record's fields. Nothing when
// it is not one: a byte-order mark, comments, trailing commas or text, a field given twice, a
// missing required field, `null` or a value of another type, or `bytes` other than a whole
// number without sign, fraction or exponent that fits in 64 bits. Other keys are skipped with
// whatever value they hold.
std::optional<Manifiesto> leer_manifiesto(std::string_view cuerpo);

// The record as a JSON object with its keys in the record's order, as buscar_actualizacion
// answers it to the page.
nlohmann::ordered_json manifiesto_a_json(const Manifiesto& manifiesto);

}  // namespace morvela
