// The background task runtime: worker threads for short tasks and a separate blocking pool for
// jobs that wait (a dialog, a download). Made on first use and kept until the process ends;
// callable from any thread. Tasks own what they capture; nobody waits for them.
#pragma once

#include <functional>

#include "base/resultado.h"

namespace base::tareas {

// Runs `tarea` on one of a fixed set of worker threads, one per core (at least two). A task
// should not block for long: it holds a worker while it runs.
void lanzar(std::function<void()> tarea);

// Runs `trabajo` on a thread of the blocking pool, which starts a thread whenever none is idle
// and lets a thread go after 10 s without work, so a job that waits for hours holds one pool
// thread and no worker. Fails, with `trabajo` dropped unrun, only when no idle thread exists
// and no new one can be started.
Resultado<void> lanzar_bloqueante(std::function<void()> trabajo);

}  // namespace base::tareas
