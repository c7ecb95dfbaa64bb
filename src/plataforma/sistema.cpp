/*
 * Keeps the process-wide installed Sistema behind an atomic pointer and picks the user's temporary
 * folder from the environment.
 */
#include "plataforma/sistema.h"

#include <atomic>
#include <cstdlib>

namespace plataforma {

namespace {
std::atomic<Sistema*> instalado{nullptr};
}

Sistema& sistema() {
  Sistema* s = instalado.load(std::memory_order_acquire);
  // Calling a system service before a backend is installed is a programming error.
  if (s == nullptr) std::abort();
  return *s;
}

void instalar_sistema(Sistema* s) { instalado.store(s, std::memory_order_release); }

std::filesystem::path carpeta_temporal() {
  // An unset or empty variable falls through to the next; with none set, the folder is the current
  // working directory.
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r != nullptr && *r != '\0') return r;
  if (const char* c = std::getenv("XDG_CACHE_HOME"); c != nullptr && *c != '\0') return c;
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') return std::filesystem::path(h) / ".cache";
  return std::filesystem::current_path();
}

}  // namespace plataforma
