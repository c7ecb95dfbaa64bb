#include <cstdlib>
#include <iostream>

#include "plataforma/aplicacion.h"

[[noreturn]] void plataforma::ejecutar_backend(Constructor, Contexto) {
  std::cerr << "not yet\n";
  std::abort();
}
