#include "actualizacion/archivos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "base/escritura.h"

namespace morvela {

namespace {

std::string texto_errno(int numero) { return std::generic_category().message(numero); }

base::Resultado<void> escribir_en(int fd, std::string_view datos) {
  // The creation mode passes through the umask.
  if (::fchmod(fd, 0700) != 0) return base::fallo(texto_errno(errno));
  if (const int error = base::escribir_todo(fd, datos); error != 0) return base::fallo(texto_errno(error));
  return {};
}

}  // namespace

base::Resultado<base::ArchivoAbierto> abrir_propio(const std::filesystem::path& ruta) {
  auto abierto = base::ArchivoAbierto::abrir(ruta);
  if (!abierto) return abierto;
  if (!abierto.valor().solo_del_usuario()) return base::fallo(ruta.string() + " no es solo del usuario");
  return abierto;
}

base::Resultado<void> escribir_ejecutable(const std::filesystem::path& ruta, std::string_view datos) {
  // Whatever stands at the name goes first: unlink removes a link itself, never what it leads
  // to, so neither a symbolic nor a hard link planted there receives the installer, and neither
  // keeps the update from being written. Anything that reappears in between makes the exclusive
  // creation fail rather than be written through.
  if (::unlink(ruta.c_str()) != 0 && errno != ENOENT) return base::fallo(texto_errno(errno));
  const int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return base::fallo(texto_errno(errno));
  auto escrito = escribir_en(fd, datos);
  // Delayed write errors (a full disk on some file systems) only show at close.
  if (::close(fd) != 0 && escrito) escrito = base::fallo(texto_errno(errno));
  return escrito;
}

}  // namespace morvela
