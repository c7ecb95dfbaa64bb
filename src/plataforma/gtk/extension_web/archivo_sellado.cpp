// The web process's half of a call's body: the page's string written out as UTF-8 and sealed.
#include "archivo_sellado.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "base/escritura.h"

namespace plataforma::gtk::extension_web {

namespace {

// The text's UTF-8. A long one goes into memory that the kernel may back with huge pages: the
// room for the longest encoding is only reserved, and the few dozen huge pages that the text
// fills cost a few dozen page faults, where ordinary pages would cost tens of thousands. A short
// one, all that an ordinary call sends, takes no mapping of its own, which would cost more in
// system calls than it saves.
class Utf8 {
 public:
  explicit Utf8(JSStringRef texto) : reservado_(JSStringGetMaximumUTF8CStringSize(texto)) {
    if (reservado_ < PROPIO_DESDE) {
      corto_.resize(reservado_);
      datos_ = corto_.data();
    } else {
      void* memoria = ::mmap(nullptr, reservado_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (memoria == MAP_FAILED) return;
      datos_ = static_cast<char*>(memoria);
      ::madvise(datos_, reservado_, MADV_HUGEPAGE);  // only advice
    }
    largo_ = JSStringGetUTF8CString(texto, datos_, reservado_) - 1;
  }
  Utf8(const Utf8&) = delete;
  Utf8& operator=(const Utf8&) = delete;
  ~Utf8() {
    if (datos_ != nullptr && datos_ != corto_.data()) ::munmap(datos_, reservado_);
  }
  const char* datos() const { return datos_; }
  std::size_t largo() const { return largo_; }

 private:
  static constexpr std::size_t PROPIO_DESDE = std::size_t{4} << 20;

  std::size_t reservado_;
  std::string corto_;
  char* datos_ = nullptr;
  std::size_t largo_ = 0;
};

}  // namespace

int archivo_sellado(JSStringRef cuerpo, std::string& error) {
  const Utf8 utf8(cuerpo);
  if (utf8.datos() == nullptr) {
    error = std::strerror(errno);
    return -1;
  }
  const int fd = ::memfd_create("morvela-canal", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  int fallo = plataforma::escribir_todo(fd, std::string_view(utf8.datos(), utf8.largo()));
  if (fallo == 0 && ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    fallo = errno;
  }
  if (fallo != 0) {
    error = std::strerror(fallo);
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace plataforma::gtk::extension_web
