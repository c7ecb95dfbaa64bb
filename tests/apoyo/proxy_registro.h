// A small loopback HTTP proxy for the integration tests, on an ephemeral port. It records the
// request line of everything it is asked: a CONNECT is tunnelled to its target, any other
// request (an http URL in absolute form) is answered 204 without going anywhere. It serves on
// threads of its own until it is destroyed; vistas() may be called from any thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "escucha_local.h"

namespace morvela::pruebas {

class ProxyRegistro {
 public:
  ProxyRegistro() {
    const EscuchaLocal escucha = escuchar_en_local();
    escucha_ = escucha.fd;
    puerto_ = escucha.puerto;
    aceptador_ = std::thread([this] { aceptar(); });
  }

  ~ProxyRegistro() {
    parar_ = true;
    ::shutdown(escucha_, SHUT_RDWR);
    aceptador_.join();
    for (std::thread& hilo : conexiones_) hilo.join();
    ::close(escucha_);
  }

  ProxyRegistro(const ProxyRegistro&) = delete;
  ProxyRegistro& operator=(const ProxyRegistro&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(puerto_); }

  // The request lines seen, such as "CONNECT 127.0.0.1:4433 HTTP/1.1".
  std::vector<std::string> vistas() const {
    std::lock_guard<std::mutex> cerrojo(mutex_);
    return vistas_;
  }

 private:
  void aceptar() {
    for (;;) {
      const int cliente = ::accept(escucha_, nullptr, nullptr);
      if (cliente < 0 || parar_) {
        if (cliente >= 0) ::close(cliente);
        return;
      }
      conexiones_.emplace_back([this, cliente] { atender(cliente); });
    }
  }

  // Waits for a socket to be readable, giving up when the proxy stops.
  bool esperar(int fd) const {
    pollfd espera{fd, POLLIN, 0};
    while (!parar_) {
      const int listo = ::poll(&espera, 1, 100);
      if (listo != 0) return listo > 0;
    }
    return false;
  }

  void atender(int cliente) {
    std::string cabecera;
    char bloque[16384];
    while (cabecera.find("\r\n\r\n") == std::string::npos && esperar(cliente)) {
      const ssize_t n = ::recv(cliente, bloque, sizeof bloque, 0);
      if (n <= 0) break;
      cabecera.append(bloque, static_cast<size_t>(n));
    }
    const std::string linea = cabecera.substr(0, cabecera.find("\r\n"));
    {
      std::lock_guard<std::mutex> cerrojo(mutex_);
      vistas_.push_back(linea);
    }
    if (linea.rfind("CONNECT ", 0) == 0) {
      tunel(cliente, linea.substr(8, linea.find(' ', 8) - 8));
    } else {
      const std::string respuesta = "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      ::send(cliente, respuesta.data(), respuesta.size(), MSG_NOSIGNAL);
    }
    ::close(cliente);
  }

  void tunel(int cliente, const std::string& destino) {
    const auto dos_puntos = destino.rfind(':');
    sockaddr_in direccion{};
    direccion.sin_family = AF_INET;
    direccion.sin_port = htons(static_cast<uint16_t>(std::stoi(destino.substr(dos_puntos + 1))));
    const int servidor = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::inet_pton(AF_INET, destino.substr(0, dos_puntos).c_str(), &direccion.sin_addr) != 1 ||
        ::connect(servidor, reinterpret_cast<sockaddr*>(&direccion), sizeof direccion) != 0) {
      const std::string respuesta = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
      ::send(cliente, respuesta.data(), respuesta.size(), MSG_NOSIGNAL);
      ::close(servidor);
      return;
    }
    const std::string respuesta = "HTTP/1.1 200 Connection established\r\n\r\n";
    ::send(cliente, respuesta.data(), respuesta.size(), MSG_NOSIGNAL);
    pollfd extremos[2] = {{cliente, POLLIN, 0}, {servidor, POLLIN, 0}};
    char bloque[16384];
    while (!parar_) {
      if (::poll(extremos, 2, 100) <= 0) continue;
      bool abierto = true;
      for (int i = 0; i < 2 && abierto; ++i) {
        if (extremos[i].revents == 0) continue;
        const ssize_t n = ::recv(extremos[i].fd, bloque, sizeof bloque, 0);
        abierto = n > 0 && ::send(extremos[1 - i].fd, bloque, static_cast<size_t>(n), MSG_NOSIGNAL) == n;
      }
      if (!abierto) break;
    }
    ::close(servidor);
  }

  int escucha_ = -1;
  int puerto_ = 0;
  std::atomic<bool> parar_{false};
  std::thread aceptador_;
  std::vector<std::thread> conexiones_;  // only the accepting thread adds, only the destructor joins
  mutable std::mutex mutex_;
  std::vector<std::string> vistas_;
};

}  // namespace morvela::pruebas
