#include "nucleo/bitacora.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>

#include "base/texto.h"
#include "plataforma/sistema.h"

namespace morvela {

namespace {

// One start instant per process, set by the first line that reaches the file, never reset.
std::once_flag reloj_iniciado;
std::chrono::steady_clock::time_point inicio_reloj;

// The clock is read once for a line: the first line's own instant is the start, so it reads 0.0
// however long the thread waits between starting the clock and stamping the line. A line whose
// instant was read just before another thread's first line started the clock reads 0.0 too.
double segundos_de_reloj() {
  const auto ahora = std::chrono::steady_clock::now();
  std::call_once(reloj_iniciado, [ahora] { inicio_reloj = ahora; });
  return std::max(0.0, std::chrono::duration<double>(ahora - inicio_reloj).count());
}

bool archivo_activo() {
  const char* valor = std::getenv("MORVELA_LOG");
  return valor != nullptr && std::string_view(valor) == "1";
}

void anadir_linea(int fd, const std::string& texto) {
  // A single write on an O_APPEND descriptor keeps the lines of two threads from mixing; a
  // short write (a full disk) only loses the rest of the line.
  (void)!::write(fd, texto.data(), texto.size());
}

}  // namespace

void escribir_log(std::string_view mensaje_dado) {
  // Many messages carry text that a page, a server or a file name chose. Written as escapes,
  // its control characters and line separators cannot end the line early, so that what follows
  // looks like a line of the shell's own, for any reader that splits lines; its bidirectional
  // controls cannot reorder what a person reads; nothing of it drives the terminal that shows
  // standard error. The shell's own texts hold none, and come out as they are.
  const std::string mensaje = base::escapar_controles(mensaje_dado);
  std::string linea;
  linea.reserve(mensaje.size() + 12);
  linea.append("[cascaron] ").append(mensaje).push_back('\n');
  // stderr is unbuffered: one fwrite holds the stream's lock for the whole line.
  std::fwrite(linea.data(), 1, linea.size(), stderr);

  if (!archivo_activo()) return;

  const std::filesystem::path producto = carpeta_actualizaciones().parent_path();
  std::error_code ignorado;
  std::filesystem::create_directories(producto, ignorado);
  const std::filesystem::path ruta = producto / "cascaron.log";
  const int fd = ::open(ruta.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;

  anadir_linea(fd, linea_de_archivo(segundos_de_reloj(), mensaje));
  ::close(fd);
}

std::string linea_de_archivo(double segundos, std::string_view mensaje) {
  char prefijo[48];
  std::snprintf(prefijo, sizeof prefijo, "+%7.1fs ", segundos);
  std::string linea;
  linea.reserve(mensaje.size() + 16);
  linea.append(prefijo).append(mensaje).push_back('\n');
  return linea;
}

std::filesystem::path carpeta_actualizaciones() {
  const char* local = std::getenv("LOCALAPPDATA");
  // Set but empty still counts as set: the folders are then relative to the working folder.
  const std::filesystem::path base = local != nullptr ? std::filesystem::path(local) : plataforma::carpeta_temporal();
  return base / "Olvex Software" / "Morvela Lite" / "actualizaciones";
}

}  // namespace morvela
