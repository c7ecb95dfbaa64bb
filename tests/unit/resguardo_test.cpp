#include "base/resguardo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/tareas.h"

namespace {

// Lines come from the runtime's threads too.
std::mutex mutex_lineas;
std::vector<std::string> lineas;
void anotar(std::string_view linea) {
  std::lock_guard bloqueo(mutex_lineas);
  lineas.emplace_back(linea);
}

class Resguardo : public testing::Test {
 protected:
  Resguardo() {
    lineas.clear();
    base::fijar_escritor_fallos(anotar);
  }
  ~Resguardo() override { base::fijar_escritor_fallos(nullptr); }
};

// Whatever leaves the guarded code, of any type, is one line and a false answer.
TEST_F(Resguardo, CadaExcepcionEsUnaLinea) {
  struct Caso {
    const char* nombre;
    void (*lanzar)();
    const char* linea;  // nullptr: returns normally
  } casos[] = {
      {"normal", [] {}, nullptr},
      {"runtime_error", [] { throw std::runtime_error("sin memoria\nfalsa"); }, "prueba failed: sin memoria\nfalsa"},
      {"entero", [] { throw 7; }, "prueba failed: an exception that is no std::exception"},
      {"cadena", [] { throw std::string("texto"); }, "prueba failed: an exception that is no std::exception"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    lineas.clear();
    EXPECT_EQ(base::resguardar("prueba", c.lanzar), c.linea == nullptr);
    EXPECT_EQ(lineas, c.linea ? std::vector<std::string>{c.linea} : std::vector<std::string>{});
  }
}

// A task that throws ends neither its worker nor the process: the tasks after it still run.
TEST_F(Resguardo, UnaTareaQueLanzaNoDetieneALasDemas) {
  std::promise<void> hecha, bloqueante;
  for (int i = 0; i < 8; ++i) base::tareas::lanzar([] { throw std::runtime_error("tarea"); });
  base::tareas::lanzar([&] { hecha.set_value(); });
  ASSERT_TRUE(base::tareas::lanzar_bloqueante([] { throw 1; }).ok());
  ASSERT_TRUE(base::tareas::lanzar_bloqueante([&] { bloqueante.set_value(); }).ok());
  EXPECT_EQ(hecha.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(bloqueante.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
}

}  // namespace
