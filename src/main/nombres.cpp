#include "main/nombres.h"

#include "base/texto.h"

namespace morvela {

namespace {

bool caracter_prohibido(char32_t p) {
  switch (p) {
    case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
      return true;
    default:
      return base::es_control(p);
  }
}

}  // namespace

std::string nombre_seguro(std::string_view propuesto) {
  const std::string reemplazado = base::reemplazar_puntos(propuesto, caracter_prohibido, '-');
  // White space goes before the dots, so a blank between dots and the rest of the name stays.
  std::string_view nombre = base::recortar_blancos(reemplazado);
  while (!nombre.empty() && nombre.front() == '.') nombre.remove_prefix(1);
  while (!nombre.empty() && nombre.back() == '.') nombre.remove_suffix(1);
  return nombre.empty() ? std::string(NOMBRE_PREDETERMINADO) : std::string(nombre);
}

}  // namespace morvela
