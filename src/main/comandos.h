// The command table: dispatches every permitted page call. Called on the main thread.
#pragma once

#include "plataforma/aplicacion.h"

namespace morvela {

bool manejador_comandos(plataforma::PeticionComando peticion);

}  // namespace morvela
