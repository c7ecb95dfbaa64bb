// A command's body comes from any page. Reading it with long strings taken out must give
// exactly the value, or the refusal, of the library's own parser on the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "plataforma/json_argumentos.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  if (largo == 0) return 0;
  // The first byte picks the length from which strings are taken out, so that short inputs
  // reach that path too.
  const std::size_t largo_minimo = datos[0] % 4;
  const std::string texto(reinterpret_cast<const char*>(datos) + 1, largo - 1);
  const auto propio = plataforma::detalle::analizar_json_argumentos(texto, largo_minimo);
  const auto referencia = nlohmann::json::parse(texto, nullptr, false);
  if (referencia.is_discarded() != !propio.has_value()) std::abort();
  if (propio && *propio != referencia) std::abort();
  return 0;
}
