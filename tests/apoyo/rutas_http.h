// Routes and peers shared by the HTTP client's and the probe's integration tests. Plain
// helpers; ServidorMudo is owned by the test that makes it.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

#include "escucha_local.h"
#include "servidor_https.h"

namespace morvela::pruebas {

// /estado/N answers status N with a short body; /redir/N redirects N times in a row (each
// Location relative to the server) and then answers 200.
inline void anadir_rutas_de_estado(httplib::Server& rutas) {
  rutas.Get(R"(/estado/(\d+))", [](const httplib::Request& peticion, httplib::Response& respuesta) {
    respuesta.status = std::stoi(peticion.matches[1]);
    respuesta.set_content("cuerpo", "text/plain");
  });
  rutas.Get(R"(/redir/(\d+))", [](const httplib::Request& peticion, httplib::Response& respuesta) {
    const int quedan = std::stoi(peticion.matches[1]);
    if (quedan == 0) {
      respuesta.set_content("llegada", "text/plain");
      return;
    }
    respuesta.status = 302;
    respuesta.set_header("Location", "/redir/" + std::to_string(quedan - 1));
  });
}

// What /grande handed to the connection, and the moment its client went away.
class EnvioGrande {
 public:
  void contar(std::size_t hasta) {
    std::lock_guard bloqueo(mutex_);
    enviados_ = hasta;
  }
  void cortar() {
    {
      std::lock_guard bloqueo(mutex_);
      cortado_ = true;
    }
    cambio_.notify_all();
  }
  std::size_t enviados() const {
    std::lock_guard bloqueo(mutex_);
    return enviados_;
  }
  // True once a write to the connection failed, within `plazo`.
  bool esperar_corte(std::chrono::milliseconds plazo) {
    std::unique_lock bloqueo(mutex_);
    return cambio_.wait_for(bloqueo, plazo, [this] { return cortado_; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cambio_;
  std::size_t enviados_ = 0;
  bool cortado_ = false;
};

// /grande answers 200 with a body of 256 MiB and counts the bytes the server managed to hand
// to the connection; a client that never reads lets only the socket buffers fill.
inline void anadir_ruta_grande(httplib::Server& rutas, EnvioGrande& envio) {
  rutas.Get("/grande", [&envio](const httplib::Request&, httplib::Response& respuesta) {
    constexpr std::size_t total = std::size_t{256} << 20;
    respuesta.set_content_provider(total, "application/octet-stream",
                                   [&envio](std::size_t desde, std::size_t largo, httplib::DataSink& sumidero) {
                                     static const std::string bloque(64 * 1024, 'x');
                                     const std::size_t n = std::min(largo, bloque.size());
                                     if (!sumidero.write(bloque.data(), n)) {
                                       envio.cortar();
                                       return false;
                                     }
                                     envio.contar(desde + n);
                                     return true;
                                   });
  });
}

// A loopback port that completes TCP connections (the kernel's backlog does) but never reads
// or answers anything.
class ServidorMudo {
 public:
  ServidorMudo() : escucha_(escuchar_en_local()) {}
  ~ServidorMudo() { ::close(escucha_.fd); }
  ServidorMudo(const ServidorMudo&) = delete;
  ServidorMudo& operator=(const ServidorMudo&) = delete;

  std::string url(const std::string& ruta) const { return "https://127.0.0.1:" + std::to_string(escucha_.puerto) + ruta; }

 private:
  EscuchaLocal escucha_;
};

// A port on which nothing listens: bound and closed again, so a connection is refused.
inline int puerto_cerrado() {
  const EscuchaLocal escucha = escuchar_en_local();
  ::close(escucha.fd);
  return escucha.puerto;
}

}  // namespace morvela::pruebas
