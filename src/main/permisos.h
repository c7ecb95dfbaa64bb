// The shell's command permission table: its permissions, sets and the two grants, resolved.
#pragma once

#include "plataforma/acl.h"

namespace morvela {

plataforma::acl::Tabla tabla_permisos();

}  // namespace morvela
