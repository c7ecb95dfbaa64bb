/*
 * Builds notification documents, counts the bytes they take as escaped markup, keeps the
 * process-wide installed notifier and formats error descriptions.
 */
#include "plataforma/notificador.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace plataforma {

namespace {

std::atomic<Notificador*> instalado{nullptr};

}  // namespace

void ElementoXml::fijar_atributo(std::string_view clave, std::string valor) {
  // Setting a name again changes its value in place, keeping first-set order and no duplicates.
  for (auto& [k, v] : atributos) {
    if (k == clave) {
      v = std::move(valor);
      return;
    }
  }
  atributos.emplace_back(std::string(clave), std::move(valor));
}

const std::string* ElementoXml::atributo(std::string_view clave) const {
  for (const auto& [k, v] : atributos) {
    if (k == clave) return &v;
  }
  return nullptr;
}

ElementoXml& ElementoXml::anadir_hijo(ElementoXml hijo) {
  // The reference lasts only until the next child is added, as the vector may move its elements.
  hijos.push_back(std::move(hijo));
  return hijos.back();
}

std::size_t bytes_en_marcado(std::string_view texto, bool en_atributo) {
  std::size_t bytes = texto.size();
  for (char c : texto) {
    // Each escape adds its length minus the byte already counted: "a&b" gives 3 + 4 = 7.
    if (c == '&') bytes += 4;                 // &amp;
    if (c == '<' || c == '>') bytes += 3;     // &lt; &gt;
    if (c == '"' && en_atributo) bytes += 5;  // &quot;
  }
  return bytes;
}

// The 5 is "<", ">", "</" and ">" around the name written twice: "x" gives "<x></x>", 7 bytes; an
// attribute adds a blank, "=" and two quotes.
std::size_t bytes_en_marcado(const ElementoXml& e) {
  // <nombre clave="valor"...>texto hijos</nombre>
  std::size_t bytes = 2 * e.nombre.size() + 5 + bytes_en_marcado(e.texto, false);
  for (const auto& [clave, valor] : e.atributos) bytes += clave.size() + 4 + bytes_en_marcado(valor, true);
  for (const ElementoXml& hijo : e.hijos) bytes += bytes_en_marcado(hijo);
  return bytes;
}

void Notificador::esperar(std::chrono::milliseconds tiempo) { std::this_thread::sleep_for(tiempo); }

Notificador& notificador() {
  Notificador* n = instalado.load(std::memory_order_acquire);
  // Showing a notification before a backend is installed is a programming error.
  if (n == nullptr) std::abort();
  return *n;
}

void instalar_notificador(Notificador* n) { instalado.store(n, std::memory_order_release); }

std::string descripcion_error(std::string_view mensaje, std::uint32_t codigo) {
  // Eleven bytes hold "0x", eight digits and the terminator; 255 gives "0x000000FF".
  char hex[11];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(codigo));
  if (mensaje.empty()) return hex;
  return std::string(mensaje) + " (" + hex + ")";
}

}  // namespace plataforma
