// The notifier on libnotify: each notification goes to the desktop's notification server over
// the session bus. One instance for the process, created on first use and never destroyed. Its
// members run on the main thread, where libnotify delivers the clicks too.
#pragma once

#include <string>

#include "plataforma/notificador.h"

namespace plataforma::gtk {

// The process's notifier; the first call fixes the application identifier it starts libnotify
// with, and later calls answer the same instance.
Notificador& notificador_gtk(const std::string& id_aplicacion);

}  // namespace plataforma::gtk
