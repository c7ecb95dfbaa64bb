#include "base/tareas.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/resguardo.h"

namespace base::tareas {

namespace {

using Tarea = std::function<void()>;

// Both pools live until the process ends and are never destroyed: their threads are detached
// and may still be running when static destructors would otherwise pull the queues away.

class Trabajadores {
 public:
  Trabajadores() {
    const unsigned cuantos = std::max(2u, std::thread::hardware_concurrency());
    unsigned iniciados = 0;
    for (unsigned i = 0; i < cuantos; ++i) {
      try {
        std::thread([this] { bucle(); }).detach();
        ++iniciados;
      } catch (const std::system_error&) {
        break;
      }
    }
    if (iniciados == 0) {
      // Without a single worker no background command could ever answer; like a failed start,
      // this ends the process with its reason.
      std::fputs("the background task runtime could not start a worker thread\n", stderr);
      std::abort();
    }
  }

  void lanzar(Tarea tarea) {
    {
      std::lock_guard<std::mutex> cerrojo(mutex_);
      cola_.push_back(std::move(tarea));
    }
    hay_trabajo_.notify_one();
  }

 private:
  void bucle() {
    for (;;) {
      Tarea tarea;
      {
        std::unique_lock<std::mutex> cerrojo(mutex_);
        hay_trabajo_.wait(cerrojo, [this] { return !cola_.empty(); });
        tarea = std::move(cola_.front());
        cola_.pop_front();
      }
      resguardar("background task", tarea);
      // What the task captured (a responder among it) goes now, not when the next one comes.
      tarea = nullptr;
    }
  }

  std::mutex mutex_;
  std::condition_variable hay_trabajo_;
  std::deque<Tarea> cola_;
};

class PoolBloqueante {
 public:
  Resultado<void> lanzar(Tarea trabajo) {
    std::unique_lock<std::mutex> cerrojo(mutex_);
    // Idle threads outnumber the jobs already waiting: one of them takes this one.
    if (libres_ <= cola_.size()) {
      if (hilos_ >= MAXIMO_HILOS)
        return fallo("the blocking pool already runs " + std::to_string(MAXIMO_HILOS) + " threads");
      try {
        std::thread([this] { bucle(); }).detach();
      } catch (const std::system_error& error) {
        return fallo(std::string("the blocking pool could not start a thread: ") + error.what());
      }
      ++hilos_;
    }
    cola_.push_back(std::move(trabajo));
    cerrojo.unlock();
    hay_trabajo_.notify_one();
    return {};
  }

 private:
  static constexpr unsigned MAXIMO_HILOS = 512;
  static constexpr std::chrono::seconds ESPERA_OCIOSA{10};

  void bucle() {
    std::unique_lock<std::mutex> cerrojo(mutex_);
    for (;;) {
      ++libres_;
      const bool hay = hay_trabajo_.wait_for(cerrojo, ESPERA_OCIOSA, [this] { return !cola_.empty(); });
      --libres_;
      if (!hay) {
        --hilos_;
        return;
      }
      Tarea trabajo = std::move(cola_.front());
      cola_.pop_front();
      cerrojo.unlock();
      resguardar("blocking job", trabajo);
      // What the job captured goes before the lock is taken again.
      trabajo = nullptr;
      cerrojo.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable hay_trabajo_;
  std::deque<Tarea> cola_;
  std::size_t libres_ = 0;
  unsigned hilos_ = 0;
};

Trabajadores& trabajadores() {
  static Trabajadores* unica = new Trabajadores();
  return *unica;
}

PoolBloqueante& pool_bloqueante() {
  static PoolBloqueante* unico = new PoolBloqueante();
  return *unico;
}

}  // namespace

void lanzar(std::function<void()> tarea) { trabajadores().lanzar(std::move(tarea)); }

Resultado<void> lanzar_bloqueante(std::function<void()> trabajo) { return pool_bloqueante().lanzar(std::move(trabajo)); }

}  // namespace base::tareas
