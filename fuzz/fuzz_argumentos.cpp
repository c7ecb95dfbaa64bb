// A command's body comes from any page. Reading it with long strings taken out, or left where
// they lie, must give exactly the value, or the refusal, of the library's own parser on the same
// text; a value nested past the depth limit is refused instead.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "base/json_argumentos.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  if (largo == 0) return 0;
  // The first byte picks the length from which strings are taken out, so that short inputs
  // reach that path too.
  const std::size_t largo_minimo = datos[0] % 4;
  const std::string texto(reinterpret_cast<const char*>(datos) + 1, largo - 1);
  const auto propio = base::detalle::analizar_json_argumentos(texto, largo_minimo);
  auto en_sitio = base::detalle::analizar_json_en_sitio(texto, largo_minimo);
  if (en_sitio.ok() != propio.ok()) std::abort();
  if (!en_sitio && en_sitio.error() != propio.error()) std::abort();
  if (en_sitio) {
    base::poner_textos_en_sitio(en_sitio.valor());
    if (en_sitio.valor() != propio.valor()) std::abort();
  }
  int profundidad = 0;
  const auto referencia = nlohmann::json::parse(
      texto,
      [&profundidad](int nivel, nlohmann::json::parse_event_t evento, nlohmann::json&) {
        if (evento == nlohmann::json::parse_event_t::object_start ||
            evento == nlohmann::json::parse_event_t::array_start) {
          profundidad = std::max(profundidad, nivel + 1);
        }
        return true;
      },
      false);
  const bool hondo = profundidad > static_cast<int>(base::PROFUNDIDAD_MAXIMA);
  if (hondo) {
    // The library stops at its first error, the limit at the first container too deep: either
    // may come first, but neither text reads.
    if (propio) std::abort();
    return 0;
  }
  if (referencia.is_discarded() != !propio.ok()) std::abort();
  if (propio && propio.valor() != referencia) std::abort();
  return 0;
}
