/*
 * Handles the downloads of the main window in two steps. On a request, it takes the last real name
 * in the path the engine proposes, makes it safe, and reserves a fresh file for it in the download
 * folder. On completion, it logs the outcome, writing the path as Some("…") or None, and shows a
 * successful file.
 */
#include "main/descargas.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "base/texto.h"
#include "main/archivo_libre.h"
#include "main/explorador.h"
#include "main/nombres.h"
#include "nucleo/bitacora.h"
#include "plataforma/sistema.h"

namespace morvela {

namespace {

namespace fs = std::filesystem;

// The file name the engine proposes, or the default name when the path ends in no name.
std::string nombre_propuesto(const fs::path& destino) {
  fs::path ultimo;
  // Empty and "." parts are skipped, so "/a/b.pdf/" still yields "b.pdf".
  for (const fs::path& parte : destino) {
    if (parte.empty() || parte == ".") continue;  // a trailing separator or "." names nothing
    ultimo = parte;
  }
  // A path such as "/" leaves only its root as the last part, which equals root_directory and so
  // gets the default name.
  if (ultimo.empty() || ultimo == ".." || ultimo == destino.root_path() || ultimo == destino.root_directory()) {
    return std::string(NOMBRE_PREDETERMINADO);
  }
  return base::texto_de_ruta(ultimo);
}

void escapar_depuracion(std::string& salida, std::string_view texto) {
  std::size_t pos = 0;
  while (pos < texto.size()) {
    std::size_t inicio = pos;
    char32_t p = base::leer_punto(texto, pos);
    switch (p) {
      case '\\': salida += "\\\\"; break;
      case '"': salida += "\\\""; break;
      case '\n': salida += "\\n"; break;
      case '\r': salida += "\\r"; break;
      case '\t': salida += "\\t"; break;
      case '\0': salida += "\\0"; break;
      default:
        if (base::es_control(p)) {
          char hex[16];
          std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(p));
          salida += hex;
        } else {
          salida.append(texto.substr(inicio, pos - inicio));
        }
    }
  }
}

}  // namespace

fs::path carpeta_descargas() {
  // An absent or empty system answer falls back to the temporary folder.
  if (auto carpeta = plataforma::sistema().carpeta_descargas(); carpeta && !carpeta->empty()) return *carpeta;
  return plataforma::carpeta_temporal();
}

std::string notacion_depuracion(const std::optional<fs::path>& ruta) {
  if (!ruta) return "None";
  std::string salida = "Some(\"";
  escapar_depuracion(salida, base::texto_de_ruta(*ruta));
  salida += "\")";
  return salida;
}

// Returning false stops the download.
bool al_descargar(plataforma::Ventana&, plataforma::EventoDescarga& evento) {
  using Tipo = plataforma::EventoDescarga::Tipo;
  if (evento.tipo == Tipo::Solicitada) {
    auto reservada = ruta_libre(carpeta_descargas(), nombre_seguro(nombre_propuesto(evento.destino)));
    // With no file of its own to write into, the download must not go on: any other
    // destination could be an existing file.
    if (!reservada) return false;
    evento.destino = std::move(reservada.valor());
    return true;
  }
  escribir_log("descarga terminada ok=" + std::string(evento.exito ? "true" : "false") + " " +
               notacion_depuracion(evento.ruta));
  // A failed download, or one with no path, is only logged.
  if (evento.exito && evento.ruta) mostrar_en_explorador(*evento.ruta);
  return true;
}

}  // namespace morvela
