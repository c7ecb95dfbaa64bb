// A loopback HTTPS server for the integration tests, on cpp-httplib with the test build's
// certificates (the folder in MORVELA_DIR_PKI). Add routes through rutas() before escuchar();
// it then serves on threads of its own until it is destroyed, and records every request it saw.
// peticiones() may be called from any thread.
#pragma once

#include <fcntl.h>
#include <httplib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "nucleo/configuracion.h"
#include "web/url.h"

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

// Where the README says what to do when a test port is taken.
inline constexpr const char* REMEDIO_PUERTOS = "README.md, \"Test ports\"";

// The lock that keeps two test runs off the compiled-in ports at once. The ports are the
// machine's, so the lock is too: /run/lock where it is a sticky folder anyone may write to, else
// /tmp; never a user's runtime folder nor a build folder, where another checkout would not look.
// Named after the two ports, so that checkouts configured with other ports do not wait for each
// other. The e2e harness (tests/e2e/arnes/puertos.py) follows the same rule.
inline std::filesystem::path ruta_cerrojo_puertos() {
  struct stat datos {};
  const bool run_lock = ::stat("/run/lock", &datos) == 0 && S_ISDIR(datos.st_mode) && (datos.st_mode & S_ISVTX) &&
                        (datos.st_mode & S_IWOTH);
  const std::filesystem::path carpeta = run_lock ? "/run/lock" : "/tmp";
  const auto puerto = [](std::string_view url) {
    const auto analizada = web::Url::analizar(url);
    return std::to_string(analizada ? analizada.valor().puerto().value_or(443) : 443);
  };
  return carpeta /
         ("morvela-puertos-" + puerto(morvela::APP_URL) + "-" + puerto(morvela::URL_MANIFIESTO) + ".lock");
}

// Opens the lock without following a link, and only when this user owns it: in a folder that
// every user writes to, a name made beforehand by someone else is no lock of ours. Readable by
// all (0644), so that a run of another user kept waiting can say who holds it.
inline int abrir_cerrojo_puertos(const std::filesystem::path& ruta) {
  const int fd = ::open(ruta.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    throw std::runtime_error("cannot open the ports' lock " + ruta.string() + ": " + std::strerror(errno) + "; see " +
                             REMEDIO_PUERTOS);
  }
  struct stat datos {};
  if (::fstat(fd, &datos) != 0 || datos.st_uid != ::geteuid() || !S_ISREG(datos.st_mode)) {
    ::close(fd);
    throw std::runtime_error("the ports' lock " + ruta.string() +
                             " belongs to another user or is no file: another user tests on these ports; see " +
                             REMEDIO_PUERTOS);
  }
  ::fchmod(fd, 0644);  // whatever the umask
  return fd;
}

// Takes that lock within `plazo` and answers its descriptor, with this process's PID written
// into it; throws, naming the holder, when another process keeps it longer. flock has no wait
// with a deadline, so the attempts are repeated until one succeeds or the deadline passes.
inline int tomar_cerrojo_puertos(std::chrono::seconds plazo = std::chrono::seconds(120)) {
  const auto ruta = ruta_cerrojo_puertos();
  const int fd = abrir_cerrojo_puertos(ruta);
  const auto limite = std::chrono::steady_clock::now() + plazo;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      const std::string causa = std::strerror(errno);
      ::close(fd);
      throw std::runtime_error("cannot take the ports' lock " + ruta.string() + ": " + causa);
    }
    if (std::chrono::steady_clock::now() > limite) {
      char dueno[512] = {};
      const ssize_t leidos = ::pread(fd, dueno, sizeof dueno - 1, 0);
      ::close(fd);
      throw std::runtime_error("the ports' lock " + ruta.string() + " is still held after " +
                               std::to_string(plazo.count()) + " s by " +
                               (leidos > 0 ? std::string(dueno, static_cast<std::size_t>(leidos)) : "an unknown process") +
                               "; another checkout that tests on this machine at the same time must be configured "
                               "with other ports (cmake --preset pruebas -DMORVELA_PUERTO_APP=… "
                               "-DMORVELA_PUERTO_DESCARGAS=…; see " + REMEDIO_PUERTOS + ")");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::string dueno = "PID " + std::to_string(::getpid()) + ": integration tests\n";
  // Should this fail, only the message of a run kept waiting would lack the holder's name.
  const bool anotado = ::ftruncate(fd, 0) == 0 && ::pwrite(fd, dueno.data(), dueno.size(), 0) >= 0;
  static_cast<void>(anotado);
  return fd;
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
      // A compiled-in port is shared with every other test run of this build's ports on this
      // machine (and the e2e harness): hold the common lock for as long as the port is ours.
      cerrojo_puertos_ = tomar_cerrojo_puertos();
      puerto_ = servidor_.bind_to_port(host, puerto) ? puerto : 0;
      if (puerto_ == 0) {
        std::fprintf(stderr, "cannot listen on %s:%d (%s); see %s\n", host.c_str(), puerto, std::strerror(errno),
                     REMEDIO_PUERTOS);
      }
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
