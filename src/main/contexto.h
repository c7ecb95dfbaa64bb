// The compiled-in context: built once, on the context thread, and read-only afterwards.
#pragma once

#include "base/resultado.h"
#include "plataforma/aplicacion.h"

namespace morvela {

plataforma::Contexto contexto_generado();

// Runs contexto_generado on a thread of its own with an 8 MiB stack and waits for it. The only
// failure is a thread that cannot be started: "unable to create thread with 8MiB stack: …".
base::Resultado<plataforma::Contexto> contexto_en_hilo_propio();

}  // namespace morvela
