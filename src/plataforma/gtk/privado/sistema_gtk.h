// The system services on GIO and D-Bus, and the registry stand-in. One instance for the process,
// created on first use and never destroyed; every member may be called from any thread.
//
// The registry stand-in keeps the current user's hive in one key file,
// $XDG_CONFIG_HOME/<application identifier>/registro/HKEY_CURRENT_USER.ini (~/.config when the
// variable is unset), with one group per key path as the shell spells it ("\" between parts) and
// one string per value. The application identifier is the compiled-in one, the same that names
// the application everywhere else.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "plataforma/sistema.h"

namespace plataforma::gtk {

Sistema& sistema_gtk();

// The registry stand-in on an explicit hive file: creates the key `ruta` in it, or opens it when
// it exists (key and value names compare without regard to case, as the registry's do). Every
// write is saved at once, atomically; the file and its folder are created when missing.
base::Resultado<std::unique_ptr<ClaveRegistro>> crear_clave_en(const std::filesystem::path& colmena,
                                                               const std::string& ruta);

}  // namespace plataforma::gtk
