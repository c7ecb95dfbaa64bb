#include "main/archivo_libre.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "base/escritura.h"

namespace morvela {

namespace {

namespace fs = std::filesystem;

constexpr int PRIMER_NUMERO = 2;
constexpr int ULTIMO_NUMERO = 999;

std::string texto_error_sistema(int codigo) {
  return std::generic_category().message(codigo) + " (os error " + std::to_string(codigo) + ")";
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

base::Resultado<Reserva> reservar(const fs::path& carpeta, std::string_view nombre) {
  Candidatos candidatos(nombre);
  for (int i = Candidatos::PRIMERO; i <= Candidatos::ULTIMO_RECURSO; ++i) {
    fs::path ruta = carpeta / candidatos.nombre(i);
    int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0) return Reserva{std::move(ruta), fd};
    // Taken, possibly in between, or a link of any kind: the next name. Anything else (no
    // folder, no right to write, a name too long) would fail for every candidate alike.
    if (errno != EEXIST) return base::fallo(texto_error_sistema(errno));
  }
  return base::fallo(texto_error_sistema(EEXIST));
}

}  // namespace

base::Resultado<fs::path> ruta_libre(const fs::path& carpeta, std::string_view nombre) {
  auto reserva = reservar(carpeta, nombre);
  if (!reserva) return base::fallo(reserva.error());
  ::close(reserva.valor().descriptor);
  return std::move(reserva.valor().ruta);
}

base::Resultado<fs::path> guardar_archivo_libre(const fs::path& carpeta, std::string_view nombre,
                                                const std::function<void(const EscribirTrozo&)>& contenido) {
  auto reserva = reservar(carpeta, nombre);
  if (!reserva) return base::fallo(reserva.error());
  Reserva& r = reserva.valor();
  int error = 0;
  contenido([&](std::string_view trozo) {
    if (error == 0) error = base::escribir_todo(r.descriptor, trozo);
    return error == 0;
  });
  // close reports what a delayed write could not store; it counts like any other failure.
  if (::close(r.descriptor) != 0 && error == 0) error = errno;
  if (error != 0) {
    // The file is ours: created a moment ago under a name nobody else held.
    ::unlink(r.ruta.c_str());
    return base::fallo(texto_error_sistema(error));
  }
  return std::move(r.ruta);
}

base::Resultado<fs::path> guardar_archivo_libre(const fs::path& carpeta, std::string_view nombre,
                                                std::string_view bytes) {
  return guardar_archivo_libre(carpeta, nombre, [bytes](const EscribirTrozo& escribir) { escribir(bytes); });
}

}  // namespace morvela
