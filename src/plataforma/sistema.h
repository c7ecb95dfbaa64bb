// The system services the shell relies on besides its window: the default handler for an
// address, showing a file in the file manager, starting a process or a thread, the user's
// registry hive and the user's folders. One instance is installed per process (the GTK backend, or a test's fake)
// and lives until the process ends; every member may be called from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/archivo_abierto.h"
#include "base/resultado.h"

namespace plataforma {

// An open key of the current user's registry hive. Closing is the destructor.
class ClaveRegistro {
 public:
  virtual ~ClaveRegistro() = default;
  // REG_SZ
  virtual base::Resultado<void> escribir_texto(const std::string& nombre, const std::string& valor) = 0;
};

class Sistema {
 public:
  virtual ~Sistema() = default;

  // Creates or opens a key under HKEY_CURRENT_USER, with "\" between its parts.
  virtual base::Resultado<std::unique_ptr<ClaveRegistro>> crear_clave_usuario(const std::string& ruta) = 0;
  // Hands the address, unchanged and as one argument, to the default handler of its scheme.
  // Detached; may hold the caller up to about a quarter of a second; failures are dropped.
  virtual void abrir_con_manejador(const std::string& direccion) = 0;
  // Asks the file manager to show the file selected. Never waits; failures are dropped.
  virtual void mostrar_archivo(const std::filesystem::path& ruta) = 0;
  // Starts the program held open in `programa`: that very file, never whatever its name leads to
  // by now. With an argument vector (never through a shell), and without waiting for it.
  virtual base::Resultado<void> iniciar_proceso(const base::ArchivoAbierto& programa,
                                                const std::vector<std::string>& argumentos) = 0;
  // Runs `cuerpo` on a thread of its own, detached, until it returns or the process ends. An
  // exception that leaves it is one support-log line, `nombre` + " failed: " + its text, and ends
  // only that thread. Fails, with `cuerpo` dropped unrun, when no thread can be started; the error
  // is the system's text.
  virtual base::Resultado<void> iniciar_hilo(std::string nombre, std::function<void()> cuerpo) = 0;
  // The user's Downloads folder, when the desktop names one.
  virtual std::optional<std::filesystem::path> carpeta_descargas() = 0;
  // The path of the running executable.
  virtual std::optional<std::filesystem::path> ruta_ejecutable() = 0;
};

// The installed instance. Installing replaces the previous one; the caller keeps ownership.
Sistema& sistema();
void instalar_sistema(Sistema* sistema);

// The user's private temporary folder: $XDG_RUNTIME_DIR (mode 0700), else the user's cache
// folder. Never the system-wide temporary folder, where another user could plant files.
std::filesystem::path carpeta_temporal();

}  // namespace plataforma
