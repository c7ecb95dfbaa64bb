#include "main/explorador.h"

#include <string_view>

#include "base/texto.h"
#include "plataforma/sistema.h"

namespace morvela {

namespace {

// One argument as the Windows command-line rules read it back: quoted when it holds a blank
// or a tab (or is empty), quotes escaped, and backslashes doubled only where they precede a
// quote.
std::string argumento_windows(std::string_view argumento) {
  bool entre_comillas = argumento.empty() || argumento.find_first_of(" \t") != std::string_view::npos;
  std::string salida;
  if (entre_comillas) salida += '"';
  std::size_t barras = 0;
  for (char c : argumento) {
    if (c == '\\') {
      ++barras;
      continue;
    }
    if (c == '"') {
      salida.append(barras * 2 + 1, '\\');
    } else {
      salida.append(barras, '\\');
    }
    barras = 0;
    salida += c;
  }
  if (entre_comillas) {
    salida.append(barras * 2, '\\');
    salida += '"';
  } else {
    salida.append(barras, '\\');
  }
  return salida;
}

}  // namespace

void mostrar_en_explorador(const std::filesystem::path& ruta) { plataforma::sistema().mostrar_archivo(ruta); }

std::string linea_explorador(const std::filesystem::path& ruta) {
  return "explorer.exe " + argumento_windows("/select," + base::texto_de_ruta(ruta));
}

}  // namespace morvela
