#include "base/archivo_abierto.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace plataforma {

Resultado<ArchivoAbierto> ArchivoAbierto::abrir(const std::filesystem::path& ruta) {
  // O_NONBLOCK keeps a FIFO at the name from holding the caller until someone writes to it; for
  // a regular file it changes nothing.
  const int fd = ::open(ruta.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fallo(std::generic_category().message(errno));
  ArchivoAbierto archivo(fd, ruta);
  struct stat datos {};
  if (::fstat(fd, &datos) != 0) return fallo(std::generic_category().message(errno));
  if (!S_ISREG(datos.st_mode)) return fallo(ruta.string() + " no es un archivo normal");
  return archivo;
}

ArchivoAbierto::~ArchivoAbierto() {
  if (fd_ >= 0) ::close(fd_);
}

ArchivoAbierto::ArchivoAbierto(ArchivoAbierto&& otro) noexcept
    : fd_(std::exchange(otro.fd_, -1)), ruta_(std::move(otro.ruta_)) {}

ArchivoAbierto& ArchivoAbierto::operator=(ArchivoAbierto&& otro) noexcept {
  if (this != &otro) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(otro.fd_, -1);
    ruta_ = std::move(otro.ruta_);
  }
  return *this;
}

std::optional<Resumen256> ArchivoAbierto::sha256() const { return sha256_descriptor(fd_); }

}  // namespace plataforma
