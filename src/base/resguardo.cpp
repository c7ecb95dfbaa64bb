#include "base/resguardo.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace base {

namespace {

std::atomic<EscritorFallos> escritor{nullptr};

}  // namespace

void fijar_escritor_fallos(EscritorFallos nuevo) { escritor.store(nuevo); }

namespace detalle {

void informar_fallo(std::string_view donde, const char* causa) noexcept {
  try {
    const std::string linea = std::string(donde) + " failed: " + (causa != nullptr ? causa : "");
    if (EscritorFallos propio = escritor.load()) {
      propio(linea);
      return;
    }
    std::fprintf(stderr, "[cascaron] %s\n", linea.c_str());
  } catch (...) {
    // Not even the line could be made (no memory left): the failure goes unwritten, and the
    // process still goes on.
  }
}

}  // namespace detalle

}  // namespace base
