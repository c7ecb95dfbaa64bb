/*
 * Refuses an address holding C0, DEL or UTF-8 C1 bytes before the URL parser reads it; any other
 * text gets the parser's own answer.
 */
#include "actualizacion/direccion.h"

namespace morvela {

namespace {

bool tiene_control(std::string_view texto) {
  for (std::size_t i = 0; i < texto.size(); ++i) {
    const auto c = static_cast<unsigned char>(texto[i]);
    if (c < 0x20 || c == 0x7f) return true;
    // U+0080 to U+009F in UTF-8.
    if (c == 0xc2 && i + 1 < texto.size()) {
      const auto siguiente = static_cast<unsigned char>(texto[i + 1]);
      if (siguiente >= 0x80 && siguiente <= 0x9f) return true;
    }
  }
  return false;
}

}  // namespace

base::Resultado<web::Url> analizar_direccion(std::string_view texto) {
  if (tiene_control(texto)) return base::fallo(std::string(CARACTER_DE_CONTROL));
  return web::Url::analizar(texto);
}

}  // namespace morvela
