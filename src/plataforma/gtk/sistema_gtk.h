// The system services on GIO and D-Bus, and the registry stand-in. One instance for the process.
#pragma once

#include "plataforma/sistema.h"

namespace plataforma::gtk {

Sistema& sistema_gtk();

}  // namespace plataforma::gtk
