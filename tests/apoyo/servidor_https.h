// A loopback HTTPS server for the integration tests, on cpp-httplib with the test build's
// certificates (the folder in MORVELA_DIR_PKI). Add routes through rutas() before escuchar();
// it then serves on threads of its own until it is destroyed, and records every request it saw.
// peticiones() may be called from any thread.
#pragma once

#include <fcntl.h>
#include <httplib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace morvela::pruebas {

// Which certificate the server presents: one issued by the root a test build trusts, or one
// from another root that nobody trusts. The last three are the trusted root's too, but expired,
// not valid until 2099, or naming only another host.
enum class Certificado { DeLaRaiz, DeOtraRaiz, Caducado, AunNoValido, DeOtroHost };

struct PeticionVista {
  std::string metodo;
  std::string ruta;
  httplib::Headers cabeceras;  // names compared without regard to letter case

  bool tiene(const std::string& nombre) const { return cabeceras.count(nombre) != 0; }
  std::string cabecera(const std::string& nombre) const {
    auto it = cabeceras.find(nombre);
    return it == cabeceras.end() ? std::string() : it->second;
  }
};

inline const char* archivo_de(Certificado certificado) {
  switch (certificado) {
    case Certificado::DeOtraRaiz:
      return "/otro-servidor";
    case Certificado::Caducado:
      return "/caducado";
    case Certificado::AunNoValido:
      return "/aun-no-valido";
    case Certificado::DeOtroHost:
      return "/otro-host";
    case Certificado::DeLaRaiz:
      break;
  }
  return "/servidor";
}

inline std::string dir_pki() {
  const char* dir = std::getenv("MORVELA_DIR_PKI");
  if (dir == nullptr || *dir == '\0') throw std::runtime_error("MORVELA_DIR_PKI is not set");
  return dir;
}

class ServidorHttps {
 public:
  explicit ServidorHttps(Certificado certificado = Certificado::DeLaRaiz)
      : ServidorHttps(dir_pki() + archivo_de(certificado)) {}

  ~ServidorHttps() {
    servidor_.stop();
    if (hilo_.joinable()) hilo_.join();
    if (cerrojo_puertos_ >= 0) ::close(cerrojo_puertos_);
  }

  ServidorHttps(const ServidorHttps&) = delete;
  ServidorHttps& operator=(const ServidorHttps&) = delete;

  httplib::Server& rutas() { return servidor_; }

  // Binds host:puerto (0 picks a free port), starts serving and answers the port; 0 when the
  // address could not be bound.
  int escuchar(int puerto = 0, const std::string& host = "127.0.0.1") {
    host_ = host;
    if (puerto == 0) {
      puerto_ = servidor_.bind_to_any_port(host);
      if (puerto_ < 0) puerto_ = 0;
    } else {
      // A compiled-in port is shared with every other test run on this machine (and the e2e
      // harness): hold the common lock for as long as the port is ours.
      cerrojo_puertos_ = ::open("/tmp/morvela-puertos.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      if (cerrojo_puertos_ >= 0) ::flock(cerrojo_puertos_, LOCK_EX);
      puerto_ = servidor_.bind_to_port(host, puerto) ? puerto : 0;
    }
    if (puerto_ == 0) return 0;
    hilo_ = std::thread([this] { servidor_.listen_after_bind(); });
    // stop() does nothing to a server that is not running yet, and a destructor that came
    // first would then wait for ever.
    while (!servidor_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return puerto_;
  }

  int puerto() const { return puerto_; }
  std::string origen() const { return "https://" + host_ + ":" + std::to_string(puerto_); }
  std::string url(const std::string& ruta) const { return origen() + ruta; }

  std::vector<PeticionVista> peticiones() const {
    std::lock_guard<std::mutex> cerrojo(mutex_);
    return vistas_;
  }

 private:
  explicit ServidorHttps(const std::string& base) : servidor_((base + ".pem").c_str(), (base + ".key").c_str()) {
    if (!servidor_.is_valid()) throw std::runtime_error("cannot load the certificate " + base + ".pem");
    // The library's own default on Linux is SO_REUSEPORT alone, which leaves a fixed port
    // unbindable while the connections of the previous server on it sit in TIME_WAIT.
    servidor_.set_socket_options([](socket_t socket) {
      int si = 1;
      ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &si, sizeof(si));
    });
    servidor_.set_pre_routing_handler([this](const httplib::Request& peticion, httplib::Response&) {
      std::lock_guard<std::mutex> cerrojo(mutex_);
      vistas_.push_back({peticion.method, peticion.path, peticion.headers});
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }

  httplib::SSLServer servidor_;
  std::thread hilo_;
  std::string host_ = "127.0.0.1";
  int puerto_ = 0;
  int cerrojo_puertos_ = -1;
  mutable std::mutex mutex_;
  std::vector<PeticionVista> vistas_;
};

}  // namespace morvela::pruebas
