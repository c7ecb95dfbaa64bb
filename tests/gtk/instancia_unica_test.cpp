// The single-instance hand-over without a session bus: its wire format, a later start that
// comes before the primary listens, a socket left behind by a primary that crashed, and a
// hand-over from another user. Each test uses an application identifier of its own, since a
// primary keeps its lock and its listener for the life of the process.
#include "privado/instancia_unica.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "entorno_prueba.h"

namespace plataforma::gtk {

bool operator==(const EntregaInstancia& a, const EntregaInstancia& b) {
  return a.carpeta == b.carpeta && a.argumentos == b.argumentos;
}

void PrintTo(const EntregaInstancia& entrega, std::ostream* salida) {
  *salida << "{carpeta " << testing::PrintToString(entrega.carpeta) << ", argumentos "
          << testing::PrintToString(entrega.argumentos) << "}";
}

}  // namespace plataforma::gtk

namespace {

using plataforma::gtk::EntregaInstancia;
using plataforma::gtk::PapelInstancia;
using namespace std::chrono_literals;

// What the primary's callback received, waited for under one generous deadline.
class Recibidas {
 public:
  plataforma::gtk::AlRecibirEntrega callback() {
    return [this](EntregaInstancia entrega) {
      std::lock_guard bloqueo(mutex_);
      entregas_.push_back(std::move(entrega));
      cambio_.notify_all();
    };
  }
  std::vector<EntregaInstancia> esperar(std::size_t cuantas) {
    std::unique_lock bloqueo(mutex_);
    cambio_.wait_for(bloqueo, 60s, [&] { return entregas_.size() >= cuantas; });
    return entregas_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cambio_;
  std::vector<EntregaInstancia> entregas_;
};

sockaddr_un direccion_de(const std::filesystem::path& ruta) {
  sockaddr_un dir{};
  dir.sun_family = AF_UNIX;
  std::strncpy(dir.sun_path, ruta.c_str(), sizeof dir.sun_path - 1);
  return dir;
}

// A socket file where nobody listens, as a primary that crashed leaves it.
void dejar_socket_huerfano(const std::filesystem::path& ruta) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un dir = direccion_de(ruta);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&dir), sizeof dir), 0) << std::strerror(errno);
  ::close(fd);
  ASSERT_TRUE(std::filesystem::exists(ruta));
}

// Whether the thread `tid` of this process is asleep in a system call now.
bool dormido(pid_t tid) {
  std::ifstream llamada("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long numero = -1;
  llamada >> numero;
  return numero == SYS_nanosleep || numero == SYS_clock_nanosleep;
}

TEST(InstanciaUnica, LaEntregaViajaComoCarpetaYArgumentosTerminadosEnNul) {
  const std::vector<EntregaInstancia> entregas = {
      {{}, "/home/ana"},
      {{"archivo.txt", "https://app.ejemplo.invalid/panel?x=1", "-h", "--nada=1"}, "/home/ana/trabajo"},
      {{"", "con espacios y\nsalto", "ñandú €"}, ""},
  };
  for (const auto& entrega : entregas) {
    SCOPED_TRACE(entrega.carpeta);
    const std::string mensaje = plataforma::gtk::codificar_entrega(entrega);
    std::string esperado = entrega.carpeta + '\0';
    for (const auto& argumento : entrega.argumentos) esperado += argumento + '\0';
    EXPECT_EQ(mensaje, esperado);
    EXPECT_EQ(plataforma::gtk::decodificar_entrega(mensaje), entrega);
  }
  // A message cut short ends in no NUL: it is no hand-over, whatever it held.
  for (const std::string& roto : {std::string(), std::string("/home/ana"), std::string("/home/ana\0arg", 13)}) {
    EXPECT_FALSE(plataforma::gtk::decodificar_entrega(roto)) << roto;
  }
}

TEST(InstanciaUnica, UnArranqueQueLlegaAntesDeQueLaPrimariaEscucheSeEntregaCuandoEscucha) {
  const std::string id = "org.morvela.Pruebas.Temprana";
  const auto rutas = plataforma::gtk::rutas_instancia(id);
  // The primary has taken the lock and has not bound its socket yet.
  const int bloqueo = ::open(rutas.bloqueo.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(bloqueo, 0);
  ASSERT_EQ(::flock(bloqueo, LOCK_EX | LOCK_NB), 0);

  const EntregaInstancia entrega{{"--uno", "dos"}, "/home/ana"};
  std::atomic<pid_t> tid{0};
  std::thread posterior([&] {
    tid = static_cast<pid_t>(::syscall(SYS_gettid));
    plataforma::gtk::entregar_a_instancia_local(id, entrega);
  });
  struct Unir {
    std::thread& hilo;
    ~Unir() {
      if (hilo.joinable()) hilo.join();
    }
  } unir{posterior};
  // The later start sleeps between attempts only after one found nobody listening.
  ASSERT_TRUE(pruebas_gtk::esperar([&] { return tid != 0 && dormido(tid); }));

  const int servidor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un dir = direccion_de(rutas.socket);
  ASSERT_EQ(::bind(servidor, reinterpret_cast<const sockaddr*>(&dir), sizeof dir), 0) << std::strerror(errno);
  ASSERT_EQ(::listen(servidor, 1), 0);
  const int cliente = ::accept4(servidor, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(cliente, 0);
  std::string recibido;
  char bloque[256];
  for (ssize_t n; (n = ::recv(cliente, bloque, sizeof bloque, 0)) > 0;) recibido.append(bloque, static_cast<std::size_t>(n));
  ASSERT_EQ(::send(cliente, "ok\n", 3, MSG_NOSIGNAL), 3);
  ::close(cliente);
  posterior.join();
  ::close(servidor);
  ::unlink(rutas.socket.c_str());
  ::close(bloqueo);

  EXPECT_EQ(plataforma::gtk::decodificar_entrega(recibido), entrega);
}

TEST(InstanciaUnica, UnSocketQueDejoUnaPrimariaCaidaNoImpideQueLaSiguienteSeaPrimariaYReciba) {
  const std::string id = "org.morvela.Pruebas.Caida";
  const auto rutas = plataforma::gtk::rutas_instancia(id);
  // The crashed primary's lock file stays too; its lock went with the process.
  std::ofstream(rutas.bloqueo).put('\n');
  dejar_socket_huerfano(rutas.socket);

  Recibidas recibidas;
  const auto papel = plataforma::gtk::tomar_instancia_local(id, recibidas.callback());
  ASSERT_TRUE(papel) << papel.error();
  EXPECT_EQ(papel.valor(), PapelInstancia::Primaria);

  const EntregaInstancia entrega{{"archivo.txt"}, "/home/ana"};
  plataforma::gtk::entregar_a_instancia_local(id, entrega);
  EXPECT_EQ(recibidas.esperar(1), std::vector<EntregaInstancia>{entrega});
  // And a start while it runs is a later one.
  const auto otro = plataforma::gtk::tomar_instancia_local(id, [](EntregaInstancia) {});
  ASSERT_TRUE(otro) << otro.error();
  EXPECT_EQ(otro.valor(), PapelInstancia::Secundaria);
}

// A hand-over from a process of another user, made in a child that drops to the unprivileged
// user: 0 when it connected and was given no answer, 1 when it was answered, 2 when it could not
// connect at all. Only system calls between fork and exit.
int entregar_como_otro_usuario(const std::filesystem::path& socket, const std::string& mensaje) {
  const sockaddr_un dir = direccion_de(socket);
  const pid_t hijo = ::fork();
  if (hijo == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&dir), sizeof dir) != 0) ::_exit(2);
    if (::send(fd, mensaje.data(), mensaje.size(), MSG_NOSIGNAL) < 0) ::_exit(0);  // refused already
    ::shutdown(fd, SHUT_WR);
    char respuesta[8];
    ::_exit(::recv(fd, respuesta, sizeof respuesta, 0) > 0 ? 1 : 0);
  }
  int estado = 0;
  ::waitpid(hijo, &estado, 0);
  return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
}

TEST(InstanciaUnica, UnaEntregaDeOtroUsuarioSeRechaza) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  const std::string id = "org.morvela.Pruebas.OtroUsuario";
  const auto rutas = plataforma::gtk::rutas_instancia(id);
  Recibidas recibidas;
  const auto papel = plataforma::gtk::tomar_instancia_local(id, recibidas.callback());
  ASSERT_TRUE(papel && papel.valor() == PapelInstancia::Primaria);
  const std::string ajena = plataforma::gtk::codificar_entrega({{"ajena"}, "/tmp"});

  // As the shell leaves them, the folder and the socket let no other user reach the socket.
  EXPECT_EQ(entregar_como_otro_usuario(rutas.socket, ajena), 2);

  // Opened up, the kernel lets the other user connect, and the primary turns it away by its
  // credentials: no answer, nothing handed on.
  namespace fs = std::filesystem;
  const std::vector<fs::path> carpetas = {pruebas_gtk::entorno().base, pruebas_gtk::entorno().runtime};
  std::vector<fs::perms> modos;
  for (const auto& carpeta : carpetas) {
    modos.push_back(fs::status(carpeta).permissions());
    fs::permissions(carpeta, fs::perms::others_exec, fs::perm_options::add);
  }
  fs::permissions(rutas.socket, fs::perms::all);
  EXPECT_EQ(entregar_como_otro_usuario(rutas.socket, ajena), 0);
  fs::permissions(rutas.socket, fs::perms::owner_read | fs::perms::owner_write);
  for (std::size_t i = 0; i < carpetas.size(); ++i) fs::permissions(carpetas[i], modos[i]);

  // The listener serves one connection after another, so once our own hand-over arrives the
  // other user's was done with: it must not be among what arrived.
  const EntregaInstancia propia{{"propia"}, "/home/ana"};
  plataforma::gtk::entregar_a_instancia_local(id, propia);
  EXPECT_EQ(recibidas.esperar(1), std::vector<EntregaInstancia>{propia});
}

}  // namespace
