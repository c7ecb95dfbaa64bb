// Entry point: assembles the application and hands the main thread to its event loop for the
// rest of the run. The shell reads no command-line argument.
#include <cstdio>
#include <cstdlib>

#include "main/arranque.h"
#include "main/contexto.h"

int main() {
  plataforma::Constructor constructor = morvela::construir_aplicacion();
  auto contexto = morvela::contexto_en_hilo_propio();
  if (!contexto) {
    std::fprintf(stderr, "%s\n", contexto.error().c_str());
    std::abort();
  }
  constructor.ejecutar(std::move(contexto).valor());
}
