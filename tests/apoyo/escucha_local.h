// A TCP socket listening on 127.0.0.1 at a free port, for the tests' own small peers. The
// caller owns the descriptor.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace morvela::pruebas {

struct EscuchaLocal {
  int fd;
  int puerto;
};

inline EscuchaLocal escuchar_en_local() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in direccion{};
  direccion.sin_family = AF_INET;
  direccion.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t largo = sizeof direccion;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&direccion), largo) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&direccion), &largo) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot listen on a loopback port");
  }
  return {fd, ntohs(direccion.sin_port)};
}

}  // namespace morvela::pruebas
