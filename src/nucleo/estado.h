// The shell's managed state. Written once by the page-load rule, read by sin_conexion; both on
// the main thread, holding the mutex only briefly and never across a call into the web engine.
#pragma once

#include <mutex>
#include <optional>

#include "web/url.h"

namespace morvela {

struct Estado {
  std::mutex mutex;
  std::optional<web::Url> pagina_local;
};

}  // namespace morvela
