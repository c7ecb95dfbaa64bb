// The body of a call that came over the command channel: a memory file that its sender sealed,
// so that its length is known before a byte is read and nothing can change it while it is read.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "privado/canal.h"
#include "plataforma/llamadas.h"

namespace plataforma::gtk::detalle {

namespace {

constexpr int SELLOS = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

constexpr std::uintptr_t PAGINA_GRANDE = std::uintptr_t{2} << 20;

// A text of `largo` zero bytes whose memory the kernel may back with huge pages. Filling a body
// of many megabytes then costs a few dozen page faults instead of tens of thousands, and where
// a page fault is dear (a virtual machine above all) those are most of what a large save costs
// in this process.
std::string texto_vacio(std::size_t largo) {
  std::string texto;
  texto.reserve(largo);
  const auto inicio = reinterpret_cast<std::uintptr_t>(texto.data());
  const std::uintptr_t desde = (inicio + PAGINA_GRANDE - 1) & ~(PAGINA_GRANDE - 1);
  const std::uintptr_t hasta = (inicio + largo) & ~(PAGINA_GRANDE - 1);
  if (hasta > desde) {
    // Only advice: where the kernel keeps no huge pages the text is filled as any other.
    ::madvise(reinterpret_cast<void*>(desde), hasta - desde, MADV_HUGEPAGE);
  }
  texto.resize(largo);
  return texto;
}

std::string ilegible(const std::string& comando, const std::string& causa) {
  return llamadas::argumento_invalido(comando, "the body could not be read: " + causa);
}

}  // namespace

Resultado<std::string> leer_cuerpo_sellado(int fd, const std::string& comando, std::size_t tope) {
  struct stat estado {};
  if (::fstat(fd, &estado) != 0) return fallo(ilegible(comando, std::strerror(errno)));
  const int sellos = ::fcntl(fd, F_GET_SEALS);
  if (!S_ISREG(estado.st_mode) || sellos < 0 || (sellos & SELLOS) != SELLOS) {
    return fallo(ilegible(comando, "it is not a sealed memory file"));
  }
  const auto largo = static_cast<std::size_t>(estado.st_size);
  if (largo > tope) {
    return fallo(llamadas::argumento_invalido(comando, "the body is larger than " + std::to_string(tope) + " bytes"));
  }
  std::string texto = texto_vacio(largo);
  std::size_t leido = 0;
  while (leido < largo) {
    const ssize_t parte = ::pread(fd, texto.data() + leido, largo - leido, static_cast<off_t>(leido));
    if (parte < 0 && errno == EINTR) continue;
    if (parte < 0) return fallo(ilegible(comando, std::strerror(errno)));
    if (parte == 0) return fallo(ilegible(comando, "it ended early"));
    leido += static_cast<std::size_t>(parte);
  }
  return texto;
}

}  // namespace plataforma::gtk::detalle
