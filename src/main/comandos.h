// The shell's command table: every command a page may be granted, with its body and how that
// body runs. The permission table takes its command names from here, and the handler dispatches
// through it. The handler is called on the main thread.
#pragma once

#include <span>
#include <string_view>

#include "plataforma/aplicacion.h"

namespace morvela {

enum class Ejecucion {
  Inmediata,  // on the main thread, answered at once
  EnTarea,    // on a worker of the task runtime, since it waits on the network
  Propia,     // the body starts a flow of its own, which answers through the responder
};

struct Comando {
  std::string_view nombre;
  Ejecucion ejecucion;
  // Inmediata and EnTarea: the body, which gives the answer.
  plataforma::RespuestaComando (*cuerpo)(plataforma::PeticionComando&) = nullptr;
  // Propia: the body, which takes the call and its responder along.
  void (*flujo)(plataforma::PeticionComando) = nullptr;
};

std::span<const Comando> tabla_comandos();

// False for a name the table does not have, which the caller answers "not found".
bool manejador_comandos(plataforma::PeticionComando peticion);

}  // namespace morvela
