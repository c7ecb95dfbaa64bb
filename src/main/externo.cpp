#include "main/externo.h"

#include <array>
#include <string>

#include "plataforma/sistema.h"

namespace morvela {

namespace {
// Compared as bytes at the very start: case-sensitive, nothing trimmed, nothing parsed.
constexpr std::array<std::string_view, 4> PREFIJOS = {"https://", "http://", "mailto:", "tel:"};
}  // namespace

void abrir_url_externa(std::string_view direccion) {
  for (std::string_view prefijo : PREFIJOS) {
    if (direccion.starts_with(prefijo)) {
      plataforma::sistema().abrir_con_manejador(std::string(direccion));
      return;
    }
  }
}

}  // namespace morvela
