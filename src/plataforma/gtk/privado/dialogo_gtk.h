// The native message dialog: an information dialog with two buttons and no owner window, so the
// window stays usable while it is open. Main thread only; `respuesta` runs once, on the main
// thread, with true only for the first button (closing the dialog counts as the second).
#pragma once

#include <functional>

#include "plataforma/aplicacion.h"

namespace plataforma::gtk {

void mostrar_dialogo_gtk(const Dialogo& dialogo, std::function<void(bool)> respuesta);

}  // namespace plataforma::gtk
