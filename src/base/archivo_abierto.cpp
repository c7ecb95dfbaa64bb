#include "base/archivo_abierto.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace base {

namespace {

std::string texto_errno() { return std::generic_category().message(errno); }

// The kernel's MFD_EXEC (Linux 6.3), which older C library headers lack: where memory files
// are made non-executable by default, it asks for one that can be started.
constexpr unsigned int MEMORIA_EJECUTABLE = 0x0010U;

int crear_memoria(const std::filesystem::path& ruta) {
  // The name only labels the memory file (it shows as the started program's /proc/PID/exe);
  // the kernel takes at most 249 bytes of it.
  const std::string nombre = ruta.filename().string().substr(0, 200);
  const unsigned int banderas = MFD_CLOEXEC | MFD_ALLOW_SEALING;
  const int fd = ::memfd_create(nombre.c_str(), banderas | MEMORIA_EJECUTABLE);
  // A kernel before 6.3 refuses the flag it does not know; its memory files can be started anyway.
  if (fd < 0 && errno == EINVAL) return ::memfd_create(nombre.c_str(), banderas);
  return fd;
}

}  // namespace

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

Resultado<ArchivoAbierto> ArchivoAbierto::copia_sellada(const ArchivoAbierto& origen) {
  struct stat datos {};
  if (::fstat(origen.fd_, &datos) != 0) return fallo(texto_errno());
  const int fd = crear_memoria(origen.ruta_);
  if (fd < 0) return fallo(texto_errno());
  ArchivoAbierto copia(fd, origen.ruta_);
  // The kernel copies from the page cache into the memory file; nothing passes through here. The
  // offset is the call's own, so the origin's position stays where it was.
  for (off_t desde = 0;;) {
    const ssize_t copiado = ::sendfile(fd, origen.fd_, &desde, std::size_t{1} << 30);
    if (copiado < 0 && errno == EINTR) continue;
    if (copiado < 0) return fallo(texto_errno());
    if (copiado == 0) break;
  }
  if (::fchmod(fd, datos.st_mode & 0777) != 0) return fallo(texto_errno());
  // F_SEAL_SEAL last, so that no seal can be taken off or added later.
  if (::fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
    return fallo(texto_errno());
  }
  return copia;
}

std::optional<Resumen256> ArchivoAbierto::sha256() const { return sha256_descriptor(fd_); }

bool ArchivoAbierto::solo_del_usuario() const {
  struct stat datos {};
  return ::fstat(fd_, &datos) == 0 && S_ISREG(datos.st_mode) && datos.st_uid == ::geteuid() &&
         (datos.st_mode & (S_IWGRP | S_IWOTH)) == 0 && datos.st_nlink == 1;
}

}  // namespace base
