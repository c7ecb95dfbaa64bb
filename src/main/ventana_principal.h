// Bringing window `main` forward, for a second start and for a notification click. Any thread:
// off the main thread the requests are posted there and the call returns at once.
#pragma once

#include <string>
#include <vector>

#include "plataforma/aplicacion.h"

namespace morvela {

void mostrar_ventana_principal(plataforma::Aplicacion& app);
void al_abrir_otra_instancia(plataforma::Aplicacion& app, std::vector<std::string> argumentos, std::string carpeta);

}  // namespace morvela
