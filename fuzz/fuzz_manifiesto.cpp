// The manifest reader takes whatever the download site, or anyone between it and the shell,
// sends. No input may crash it, and a record it accepts must survive being written back out
// as JSON and read again, which is how the page receives it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "actualizacion/manifiesto.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  const auto leido = morvela::leer_manifiesto(std::string_view(reinterpret_cast<const char*>(datos), largo));
  if (!leido) return 0;
  const auto releido = morvela::leer_manifiesto(morvela::manifiesto_a_json(*leido).dump());
  if (!releido || !(*releido == *leido)) std::abort();
  return 0;
}
