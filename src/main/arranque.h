// What the entry point hands to the platform, in its order. Main thread.
#pragma once

#include "plataforma/aplicacion.h"

namespace morvela {

plataforma::Constructor construir_aplicacion();

}  // namespace morvela
