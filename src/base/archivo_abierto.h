// A regular file held open by its descriptor, so that the file whose bytes were checked and the
// file that is then started are one and the same, whatever happens to its name in between; and
// a sealed copy of one in memory, whose bytes nobody can change at all once it is made.
// Move-only; used by one thread at a time.
#pragma once

#include <filesystem>
#include <optional>

#include "base/resultado.h"
#include "base/sha256.h"

namespace base {

class ArchivoAbierto {
 public:
  // Opens `ruta` for reading without following a link at its last part. Anything but a regular
  // file is refused, a FIFO without waiting for a writer. The error is the system's text.
  static Resultado<ArchivoAbierto> abrir(const std::filesystem::path& ruta);
  // A copy of the whole content of `origen`, read from its start, in an anonymous memory file
  // sealed against every write, growth and shrinking, with the same permission bits and under
  // the same name. It costs memory as large as the file for as long as anyone holds it open (a
  // program started from it included). The error is the system's text.
  static Resultado<ArchivoAbierto> copia_sellada(const ArchivoAbierto& origen);

  ~ArchivoAbierto();
  ArchivoAbierto(ArchivoAbierto&& otro) noexcept;
  ArchivoAbierto& operator=(ArchivoAbierto&& otro) noexcept;
  ArchivoAbierto(const ArchivoAbierto&) = delete;
  ArchivoAbierto& operator=(const ArchivoAbierto&) = delete;

  // Close-on-exec; it stays owned by this object.
  int descriptor() const { return fd_; }
  // The name the file was opened under; it may lead elsewhere by now.
  const std::filesystem::path& ruta() const { return ruta_; }
  // The digest of the whole content, read from its start through the descriptor; nothing when
  // it cannot be read to its end.
  std::optional<Resumen256> sha256() const;
  // True for a file of the user's alone: owned by the effective user, writable neither by its
  // group nor by others (so by no ACL entry either, which the group bits bound), and with no
  // name but one. Such a file changes only through the user's own programs.
  bool solo_del_usuario() const;

 private:
  ArchivoAbierto(int fd, std::filesystem::path ruta) : fd_(fd), ruta_(std::move(ruta)) {}
  int fd_ = -1;
  std::filesystem::path ruta_;
};

}  // namespace base
