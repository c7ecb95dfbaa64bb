// The shell's command permission table: its permissions, the sets of the layer's own page
// facilities and the two grants, resolved. Any thread; the table is built once at start and
// only read after.
#pragma once

#include <string>
#include <vector>

#include "plataforma/acl.h"

namespace morvela {

// For each command of the command table an "allow-" and a "deny-" permission, in that order of
// kinds.
std::vector<plataforma::acl::Permiso> permisos_programa();
// `capacidad_local`, then `capacidad_web`.
std::vector<plataforma::acl::Concesion> concesiones();
plataforma::acl::Tabla tabla_permisos();

}  // namespace morvela
