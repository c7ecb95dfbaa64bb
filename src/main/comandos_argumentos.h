// The commands read their arguments with the platform's reader.
#pragma once

#include "plataforma/argumentos.h"

namespace morvela {
using plataforma::leer_texto;
using plataforma::leer_texto_opcional;
}  // namespace morvela
