// The background task runtime: tasks run off the calling thread and side by side, and blocking
// jobs get threads of their own without taking the workers.
#include "base/tareas.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A count that tests wait on with a limit, so that a broken runtime fails instead of hanging.
// Tasks hold it shared: one may still be notifying when the test has stopped waiting.
class Cuenta {
 public:
  void sumar() {
    {
      std::lock_guard<std::mutex> cerrojo(mutex_);
      ++valor_;
    }
    cambio_.notify_all();
  }
  bool esperar(int hasta, std::chrono::seconds limite = 60s) {
    std::unique_lock<std::mutex> cerrojo(mutex_);
    return cambio_.wait_for(cerrojo, limite, [&] { return valor_ >= hasta; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cambio_;
  int valor_ = 0;
};

TEST(Tareas, TasksRunOffTheCallerAndSideBySide) {
  const auto llamante = std::this_thread::get_id();
  auto empezadas = std::make_shared<Cuenta>();
  auto fuera_del_llamante = std::make_shared<Cuenta>();
  // Each of the two tasks waits until both have started: they finish only if two workers run
  // them at the same time.
  for (int i = 0; i < 2; ++i) {
    base::tareas::lanzar([=] {
      if (std::this_thread::get_id() != llamante) fuera_del_llamante->sumar();
      empezadas->sumar();
      empezadas->esperar(2);
    });
  }
  EXPECT_TRUE(empezadas->esperar(2));
  EXPECT_TRUE(fuera_del_llamante->esperar(2));
}

TEST(Tareas, BlockingJobsGrowThePoolAndLeaveTheWorkersFree) {
  // More blocked jobs at once than there are workers.
  const int cuantos = static_cast<int>(std::max(2u, std::thread::hardware_concurrency())) + 4;
  auto bloqueados = std::make_shared<Cuenta>();
  auto soltar = std::make_shared<Cuenta>();
  auto terminados = std::make_shared<Cuenta>();
  auto tarea = std::make_shared<Cuenta>();
  for (int i = 0; i < cuantos; ++i) {
    ASSERT_TRUE(base::tareas::lanzar_bloqueante([=] {
      bloqueados->sumar();
      soltar->esperar(1);
      terminados->sumar();
    }));
  }
  EXPECT_TRUE(bloqueados->esperar(cuantos));
  base::tareas::lanzar([=] { tarea->sumar(); });
  EXPECT_TRUE(tarea->esperar(1));
  soltar->sumar();
  EXPECT_TRUE(terminados->esperar(cuantos));

  // Threads that finished are idle, not gone: the next job still runs.
  auto otra = std::make_shared<Cuenta>();
  ASSERT_TRUE(base::tareas::lanzar_bloqueante([=] { otra->sumar(); }));
  EXPECT_TRUE(otra->esperar(1));
}

}  // namespace
