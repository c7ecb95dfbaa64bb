#include "main/descargas.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <utility>

#include "base/escritura.h"
#include "base/texto.h"
#include "nucleo/bitacora.h"
#include "plataforma/sistema.h"

namespace morvela {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view NOMBRE_PREDETERMINADO = "descarga";
constexpr int PRIMER_NUMERO = 2;
constexpr int ULTIMO_NUMERO = 999;

std::string texto_error_sistema(int codigo) {
  return std::generic_category().message(codigo) + " (os error " + std::to_string(codigo) + ")";
}

bool caracter_prohibido(char32_t p) {
  switch (p) {
    case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
      return true;
    default:
      return plataforma::es_control(p);
  }
}

// The names a free path is chosen from, in order: the name itself, the numbered names and the
// last-resort name.
class Candidatos {
 public:
  explicit Candidatos(std::string_view nombre) : nombre_(nombre) {
    // A dot at the first character starts no extension: ".config" is all stem.
    std::size_t punto = nombre.rfind('.');
    if (punto != std::string_view::npos && punto != 0) {
      raiz_ = nombre.substr(0, punto);
      extension_ = nombre.substr(punto);
    } else {
      raiz_ = nombre;
    }
  }

  static constexpr int PRIMERO = PRIMER_NUMERO - 1;  // the name as given
  static constexpr int ULTIMO_RECURSO = ULTIMO_NUMERO + 1;

  std::string nombre(int indice) const {
    if (indice == PRIMERO) return std::string(nombre_);
    if (indice == ULTIMO_RECURSO) return raiz_ + " " + std::to_string(::getpid()) + extension_;
    return raiz_ + " (" + std::to_string(indice) + ")" + extension_;
  }

 private:
  std::string_view nombre_;
  std::string raiz_;
  std::string extension_;
};

// A file created exclusively under the first free candidate name, still open for writing.
struct Reserva {
  fs::path ruta;
  int descriptor = -1;
};

plataforma::Resultado<Reserva> reservar(const fs::path& carpeta, std::string_view nombre) {
  Candidatos candidatos(nombre);
  for (int i = Candidatos::PRIMERO; i <= Candidatos::ULTIMO_RECURSO; ++i) {
    fs::path ruta = carpeta / candidatos.nombre(i);
    int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0) return Reserva{std::move(ruta), fd};
    // Taken, possibly in between, or a link of any kind: the next name. Anything else (no
    // folder, no right to write, a name too long) would fail for every candidate alike.
    if (errno != EEXIST) return plataforma::fallo(texto_error_sistema(errno));
  }
  return plataforma::fallo(texto_error_sistema(EEXIST));
}

// The file name the engine proposes, or the default name when the path ends in no name.
std::string nombre_propuesto(const fs::path& destino) {
  fs::path ultimo;
  for (const fs::path& parte : destino) {
    if (parte.empty() || parte == ".") continue;  // a trailing separator or "." names nothing
    ultimo = parte;
  }
  if (ultimo.empty() || ultimo == ".." || ultimo == destino.root_path() || ultimo == destino.root_directory()) {
    return std::string(NOMBRE_PREDETERMINADO);
  }
  return plataforma::texto_de_ruta(ultimo);
}

void escapar_depuracion(std::string& salida, std::string_view texto) {
  std::size_t pos = 0;
  while (pos < texto.size()) {
    std::size_t inicio = pos;
    char32_t p = plataforma::leer_punto(texto, pos);
    switch (p) {
      case '\\': salida += "\\\\"; break;
      case '"': salida += "\\\""; break;
      case '\n': salida += "\\n"; break;
      case '\r': salida += "\\r"; break;
      case '\t': salida += "\\t"; break;
      case '\0': salida += "\\0"; break;
      default:
        if (plataforma::es_control(p)) {
          char hex[16];
          std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(p));
          salida += hex;
        } else {
          salida.append(texto.substr(inicio, pos - inicio));
        }
    }
  }
}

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

fs::path carpeta_descargas() {
  if (auto carpeta = plataforma::sistema().carpeta_descargas(); carpeta && !carpeta->empty()) return *carpeta;
  return plataforma::carpeta_temporal();
}

std::string nombre_seguro(std::string_view propuesto) {
  const std::string reemplazado = plataforma::reemplazar_puntos(propuesto, caracter_prohibido, '-');
  // White space goes before the dots, so a blank between dots and the rest of the name stays.
  std::string_view nombre = plataforma::recortar_blancos(reemplazado);
  while (!nombre.empty() && nombre.front() == '.') nombre.remove_prefix(1);
  while (!nombre.empty() && nombre.back() == '.') nombre.remove_suffix(1);
  return nombre.empty() ? std::string(NOMBRE_PREDETERMINADO) : std::string(nombre);
}

plataforma::Resultado<fs::path> ruta_libre(const fs::path& carpeta, std::string_view nombre) {
  auto reserva = reservar(carpeta, nombre);
  if (!reserva) return plataforma::fallo(reserva.error());
  ::close(reserva.valor().descriptor);
  return std::move(reserva.valor().ruta);
}

plataforma::Resultado<fs::path> guardar_archivo_libre(const fs::path& carpeta, std::string_view nombre,
                                                      const std::function<void(const EscribirTrozo&)>& contenido) {
  auto reserva = reservar(carpeta, nombre);
  if (!reserva) return plataforma::fallo(reserva.error());
  Reserva& r = reserva.valor();
  int error = 0;
  contenido([&](std::string_view trozo) {
    if (error == 0) error = plataforma::escribir_todo(r.descriptor, trozo);
    return error == 0;
  });
  // close reports what a delayed write could not store; it counts like any other failure.
  if (::close(r.descriptor) != 0 && error == 0) error = errno;
  if (error != 0) {
    // The file is ours: created a moment ago under a name nobody else held.
    ::unlink(r.ruta.c_str());
    return plataforma::fallo(texto_error_sistema(error));
  }
  return std::move(r.ruta);
}

plataforma::Resultado<fs::path> guardar_archivo_libre(const fs::path& carpeta, std::string_view nombre,
                                                      std::string_view bytes) {
  return guardar_archivo_libre(carpeta, nombre, [bytes](const EscribirTrozo& escribir) { escribir(bytes); });
}

void mostrar_en_explorador(const fs::path& ruta) { plataforma::sistema().mostrar_archivo(ruta); }

std::string linea_explorador(const fs::path& ruta) {
  return "explorer.exe " + argumento_windows("/select," + plataforma::texto_de_ruta(ruta));
}

std::string notacion_depuracion(const std::optional<fs::path>& ruta) {
  if (!ruta) return "None";
  std::string salida = "Some(\"";
  escapar_depuracion(salida, plataforma::texto_de_ruta(*ruta));
  salida += "\")";
  return salida;
}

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
  if (evento.exito && evento.ruta) mostrar_en_explorador(*evento.ruta);
  return true;
}

}  // namespace morvela
