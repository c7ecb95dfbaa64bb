// The layer's page-wide scripts, compiled in as text by the build.
#include <cstddef>
#include <string>

#include "plataforma/aplicacion.h"

// Defined outside this file by the build: each script's bytes and their length.
extern const unsigned char morvela_api_nucleo_js[];
extern const std::size_t morvela_api_nucleo_js_tamano;
extern const unsigned char morvela_api_dialogo_js[];
extern const std::size_t morvela_api_dialogo_js_tamano;

namespace plataforma {

const std::string& script_api_nucleo() {
  // Built once on first call; the length comes from the size symbol, so no terminating zero is
  // needed and embedded zero bytes are kept.
  static const std::string texto(reinterpret_cast<const char*>(morvela_api_nucleo_js), morvela_api_nucleo_js_tamano);
  return texto;
}

const std::string& script_api_dialogo() {
  static const std::string texto(reinterpret_cast<const char*>(morvela_api_dialogo_js), morvela_api_dialogo_js_tamano);
  return texto;
}

}  // namespace plataforma
