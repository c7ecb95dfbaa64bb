// The web process's half of a call's body: the page's string written out as UTF-8 and sealed.
#include "archivo_sellado.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "base/escritura.h"
#include "plataforma/gtk/privado/protocolo_canal.h"

namespace plataforma::gtk::extension_web {

namespace {

// From this length of the longest encoding on, the text is written straight into the file's own
// pages: a buffer of ours in between would cost one more pass over the text and as many fresh
// pages as it holds, which the kernel must clear first. A shorter one, all that an ordinary call
// sends, is written from a string of its own, which costs fewer system calls than a mapping.
constexpr std::size_t EN_EL_ARCHIVO_DESDE = std::size_t{4} << 20;

// Writes the UTF-8 of `texto` into the empty file `fd`; 0, or the error number.
int escribir_corto(int fd, JSStringRef texto, std::size_t reservado) {
  std::string utf8(reservado, '\0');
  utf8.resize(JSStringGetUTF8CString(texto, utf8.data(), utf8.size()) - 1);
  return base::escribir_todo(fd, utf8);
}

// The same through a mapping of the file. The file is first made as long as the longest
// encoding, which takes no memory until a page is written, and is cut to the text's real length
// once the mapping is gone, before the seals. The pages that the text surely fills (one byte for
// each of its characters at least) are made and mapped in one call before it is written: a fault
// for each would cost more than the writing itself where a fault is dear.
int escribir_en_el_archivo(int fd, JSStringRef texto, std::size_t reservado) {
  if (::ftruncate(fd, static_cast<off_t>(reservado)) != 0) return errno;
  void* memoria = ::mmap(nullptr, reservado, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memoria == MAP_FAILED) return errno;
  // Only advice, both: huge pages where the system keeps them for memory files, and faults do
  // the populating's work where the kernel refuses it.
  ::madvise(memoria, reservado, MADV_HUGEPAGE);
  ::madvise(memoria, JSStringGetLength(texto), MADV_POPULATE_WRITE);
  const std::size_t largo = JSStringGetUTF8CString(texto, static_cast<char*>(memoria), reservado) - 1;
  ::munmap(memoria, reservado);
  return ::ftruncate(fd, static_cast<off_t>(largo)) == 0 ? 0 : errno;
}

}  // namespace

int archivo_sellado(JSStringRef cuerpo, std::string& error) {
  const int fd = ::memfd_create("morvela-canal", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  const std::size_t reservado = JSStringGetMaximumUTF8CStringSize(cuerpo);
  int fallo = reservado < EN_EL_ARCHIVO_DESDE ? escribir_corto(fd, cuerpo, reservado)
                                              : escribir_en_el_archivo(fd, cuerpo, reservado);
  // The write seal is refused while a writable mapping stands: none does by now.
  if (fallo == 0 && ::fcntl(fd, F_ADD_SEALS, protocolo_canal::SELLOS | F_SEAL_SEAL) != 0) {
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
