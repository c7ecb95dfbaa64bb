#include "plataforma/sha256.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace plataforma {

Resumen256 sha256(std::string_view datos) {
  Resumen256 resumen{};
  unsigned int largo = 0;
  // One call over the whole buffer lets OpenSSL run its widest code path (SHA-NI here) without
  // per-chunk overhead. It fails only when the library itself is broken, and a digest that is
  // silently wrong would be worse than stopping.
  if (EVP_Digest(datos.data(), datos.size(), resumen.data(), &largo, EVP_sha256(), nullptr) != 1 ||
      largo != resumen.size()) {
    std::abort();
  }
  return resumen;
}

}  // namespace plataforma
