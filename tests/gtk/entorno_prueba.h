// The folders every test of the GTK backend runs in: a temporary HOME with its own XDG
// configuration, data and runtime folders, a Downloads folder named in user-dirs.dirs, and a recording
// default handler for http, https, mailto and tel registered in mimeapps.list. Set up once per
// process before the first test, since GLib reads these folders once; main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pruebas_gtk {

struct EntornoPrueba {
  std::filesystem::path base;
  std::filesystem::path home;
  std::filesystem::path configuracion;  // $XDG_CONFIG_HOME
  std::filesystem::path descargas;      // named in user-dirs.dirs, not created
  std::filesystem::path manejador;      // the recording program: records its arguments
  std::filesystem::path abiertos;       // one file per run of the recording program
  std::filesystem::path runtime;        // $XDG_RUNTIME_DIR, mode 0700
};

const EntornoPrueba& entorno();

// The argument vectors the recording program has been run with so far, in no particular order.
std::vector<std::vector<std::string>> registros_del_manejador();

// Waits (iterating the default main context) until `listo` holds, within one generous deadline.
bool esperar(const std::function<bool()>& listo);

}  // namespace pruebas_gtk
