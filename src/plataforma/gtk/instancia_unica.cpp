#include "privado/instancia_unica.h"

#include "base/escritura.h"
#include "base/resguardo.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

namespace plataforma::gtk {

namespace {

constexpr std::size_t MAXIMO_MENSAJE = 1 << 20;
constexpr timeval ESPERA_E_S{2, 0};
// A primary that a loaded machine holds up between taking the lock and listening still gets
// the hand-over; a later start waits no longer than this for it.
constexpr auto ESPERA_CONEXION = std::chrono::seconds(10);
constexpr auto PAUSA_CONEXION = std::chrono::milliseconds(20);

std::string error_sistema(const std::string& que, const std::filesystem::path& ruta) {
  return que + " " + ruta.string() + ": " + std::strerror(errno);
}

std::optional<sockaddr_un> direccion(const std::filesystem::path& ruta) {
  sockaddr_un dir{};
  dir.sun_family = AF_UNIX;
  const std::string texto = ruta.string();
  if (texto.size() >= sizeof(dir.sun_path)) return std::nullopt;
  std::memcpy(dir.sun_path, texto.c_str(), texto.size() + 1);
  return dir;
}

// Reads to the end of the stream, within the size limit and the socket's time-out.
std::optional<std::string> leer_todo(int fd, std::size_t maximo) {
  std::string datos;
  char bloque[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, bloque, sizeof bloque, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return datos;
    if (datos.size() + static_cast<std::size_t>(n) > maximo) return std::nullopt;
    datos.append(bloque, static_cast<std::size_t>(n));
  }
}

void atender(int cliente, const AlRecibirEntrega& al_recibir) {
  // Only a process of this same user may hand over; the folder's mode says so too, but the
  // peer's credentials are what the kernel vouches for.
  ucred credenciales{};
  socklen_t largo = sizeof credenciales;
  if (getsockopt(cliente, SOL_SOCKET, SO_PEERCRED, &credenciales, &largo) != 0 || credenciales.uid != geteuid()) {
    return;
  }
  setsockopt(cliente, SOL_SOCKET, SO_RCVTIMEO, &ESPERA_E_S, sizeof ESPERA_E_S);
  setsockopt(cliente, SOL_SOCKET, SO_SNDTIMEO, &ESPERA_E_S, sizeof ESPERA_E_S);
  auto mensaje = leer_todo(cliente, MAXIMO_MENSAJE);
  if (!mensaje) return;
  auto entrega = decodificar_entrega(*mensaje);
  if (!entrega) return;
  al_recibir(std::move(*entrega));
  (void)base::enviar_todo(cliente, "ok\n");
}

void escuchar(int servidor, AlRecibirEntrega al_recibir) {
  for (;;) {
    const int cliente = accept4(servidor, nullptr, nullptr, SOCK_CLOEXEC);
    if (cliente < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      std::this_thread::sleep_for(PAUSA_CONEXION);
      continue;
    }
    // A hand-over that fails is lost; the next start is still heard.
    base::resguardar("second start", [&] { atender(cliente, al_recibir); });
    ::close(cliente);
  }
}

}  // namespace

RutasInstancia rutas_instancia(const std::string& id_aplicacion) {
  const std::filesystem::path carpeta = g_get_user_runtime_dir();
  return {carpeta / (id_aplicacion + ".instancia.lock"), carpeta / (id_aplicacion + ".instancia.sock")};
}

std::string codificar_entrega(const EntregaInstancia& entrega) {
  std::string mensaje = entrega.carpeta;
  mensaje.push_back('\0');
  for (const auto& argumento : entrega.argumentos) {
    mensaje += argumento;
    mensaje.push_back('\0');
  }
  return mensaje;
}

std::optional<EntregaInstancia> decodificar_entrega(std::string_view mensaje) {
  if (mensaje.empty() || mensaje.back() != '\0') return std::nullopt;
  EntregaInstancia entrega;
  bool primero = true;
  while (!mensaje.empty()) {
    const std::size_t fin = mensaje.find('\0');
    std::string campo(mensaje.substr(0, fin));
    mensaje.remove_prefix(fin + 1);
    if (primero) {
      entrega.carpeta = std::move(campo);
      primero = false;
    } else {
      entrega.argumentos.push_back(std::move(campo));
    }
  }
  return entrega;
}

base::Resultado<PapelInstancia> tomar_instancia_local(const std::string& id_aplicacion, AlRecibirEntrega al_recibir) {
  const auto rutas = rutas_instancia(id_aplicacion);
  const int bloqueo = ::open(rutas.bloqueo.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (bloqueo < 0) return base::fallo(error_sistema("no se pudo abrir el bloqueo de instancia", rutas.bloqueo));
  if (flock(bloqueo, LOCK_EX | LOCK_NB) != 0) {
    const int causa = errno;
    ::close(bloqueo);
    if (causa == EWOULDBLOCK) return PapelInstancia::Secundaria;
    errno = causa;
    return base::fallo(error_sistema("no se pudo tomar el bloqueo de instancia", rutas.bloqueo));
  }
  // From here on the lock stays held until the process ends: the descriptor is never closed.

  const auto dir = direccion(rutas.socket);
  if (!dir) return base::fallo("la ruta del socket de instancia es demasiado larga: " + rutas.socket.string());
  // A socket left by an earlier primary that ended is stale: the lock says nobody listens.
  ::unlink(rutas.socket.c_str());
  const int servidor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (servidor < 0) return base::fallo(error_sistema("no se pudo crear el socket de instancia", rutas.socket));
  // The runtime folder is the user's alone; the socket's own mode says the same.
  if (::bind(servidor, reinterpret_cast<const sockaddr*>(&*dir), sizeof *dir) != 0 ||
      ::chmod(rutas.socket.c_str(), 0600) != 0 || ::listen(servidor, 8) != 0) {
    const auto texto = error_sistema("no se pudo escuchar en el socket de instancia", rutas.socket);
    ::close(servidor);
    return base::fallo(texto);
  }
  std::thread(escuchar, servidor, std::move(al_recibir)).detach();
  return PapelInstancia::Primaria;
}

void entregar_a_instancia_local(const std::string& id_aplicacion, const EntregaInstancia& entrega) {
  const auto dir = direccion(rutas_instancia(id_aplicacion).socket);
  if (!dir) return;
  // The primary binds right after it takes the lock; a start in between retries briefly.
  const auto limite = std::chrono::steady_clock::now() + ESPERA_CONEXION;
  for (;;) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*dir), sizeof *dir) == 0) {
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &ESPERA_E_S, sizeof ESPERA_E_S);
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &ESPERA_E_S, sizeof ESPERA_E_S);
      if (base::enviar_todo(fd, codificar_entrega(entrega)) == 0) {
        ::shutdown(fd, SHUT_WR);
        leer_todo(fd, 64);
      }
      ::close(fd);
      return;
    }
    ::close(fd);
    if (std::chrono::steady_clock::now() >= limite) return;
    std::this_thread::sleep_for(PAUSA_CONEXION);
  }
}

}  // namespace plataforma::gtk
