#include "base/sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace base {

namespace {

// A digest that is silently wrong would be worse than stopping; OpenSSL fails here only when the
// library itself is broken.
void exigir(bool correcto) {
  if (!correcto) std::abort();
}

struct LiberarContexto {
  void operator()(EVP_MD_CTX* contexto) const { EVP_MD_CTX_free(contexto); }
};

// Reading in pieces that stay in the processor's cache is several times faster than reading a
// large file into one buffer and digesting that: the one big copy and its page faults cost more
// than the digest itself.
constexpr std::size_t TROZO = 1u << 20;

}  // namespace

std::optional<Resumen256> sha256_descriptor(int fd) {
  struct stat datos {};
  if (::fstat(fd, &datos) != 0 || !S_ISREG(datos.st_mode)) return std::nullopt;

  const std::unique_ptr<EVP_MD_CTX, LiberarContexto> contexto(EVP_MD_CTX_new());
  exigir(contexto != nullptr && EVP_DigestInit_ex(contexto.get(), EVP_sha256(), nullptr) == 1);
  const auto trozo = std::make_unique_for_overwrite<char[]>(TROZO);
  for (off_t desde = 0;;) {
    const ssize_t leido = ::pread(fd, trozo.get(), TROZO, desde);
    if (leido < 0 && errno == EINTR) continue;
    if (leido < 0) return std::nullopt;
    if (leido == 0) break;
    exigir(EVP_DigestUpdate(contexto.get(), trozo.get(), static_cast<std::size_t>(leido)) == 1);
    desde += leido;
  }
  Resumen256 resumen{};
  unsigned int largo = 0;
  exigir(EVP_DigestFinal_ex(contexto.get(), resumen.data(), &largo) == 1 && largo == resumen.size());
  return resumen;
}

Resumen256 sha256(std::string_view datos) {
  Resumen256 resumen{};
  unsigned int largo = 0;
  // One call over the whole buffer lets OpenSSL run its widest code path (SHA-NI here).
  exigir(EVP_Digest(datos.data(), datos.size(), resumen.data(), &largo, EVP_sha256(), nullptr) == 1 &&
         largo == resumen.size());
  return resumen;
}

std::optional<Resumen256> sha256_archivo(const std::filesystem::path& ruta) {
  // O_NONBLOCK keeps a FIFO at the path from holding the caller; the file-type test refuses it.
  // A link is not the file it leads to: what is digested here must be what stands at the name.
  const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  const auto resumen = sha256_descriptor(fd);
  ::close(fd);
  return resumen;
}

}  // namespace base
