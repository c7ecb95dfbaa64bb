#include "base/escritura.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace base {

namespace {

template <class Escribir>
int todo(std::string_view datos, Escribir escribir) {
  while (!datos.empty()) {
    const ssize_t n = escribir(datos);
    // An interrupted call is retried on the same remaining bytes.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // Nothing written for a non-empty buffer would only repeat forever.
    if (n == 0) return EIO;
    datos.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

int escribir_todo(int descriptor, std::string_view datos) {
  return todo(datos, [descriptor](std::string_view resto) { return ::write(descriptor, resto.data(), resto.size()); });
}

int enviar_todo(int socket, std::string_view datos) {
  return todo(datos, [socket](std::string_view resto) { return ::send(socket, resto.data(), resto.size(), MSG_NOSIGNAL); });
}

}  // namespace base
