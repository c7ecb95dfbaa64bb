// The background task runtime: worker threads for short tasks and a separate blocking pool for
// jobs that wait (a dialog, a download). Made on first use; callable from any thread. Tasks
// own what they capture; nobody waits for them.
#pragma once

#include <functional>

namespace plataforma::tareas {

void lanzar(std::function<void()> tarea);
void lanzar_bloqueante(std::function<void()> trabajo);

}  // namespace plataforma::tareas
