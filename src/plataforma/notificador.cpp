#include "plataforma/notificador.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace plataforma {

namespace {

std::atomic<Notificador*> instalado{nullptr};

void escapar(std::string& salida, std::string_view texto, bool en_atributo) {
  for (char c : texto) {
    switch (c) {
      case '&':
        salida += "&amp;";
        break;
      case '<':
        salida += "&lt;";
        break;
      case '>':
        salida += "&gt;";
        break;
      case '"':
        if (en_atributo) {
          salida += "&quot;";
          break;
        }
        [[fallthrough]];
      default:
        salida += c;
    }
  }
}

void escribir(std::string& salida, const ElementoXml& e) {
  salida += '<';
  salida += e.nombre;
  for (const auto& [clave, valor] : e.atributos) {
    salida += ' ';
    salida += clave;
    salida += "=\"";
    escapar(salida, valor, true);
    salida += '"';
  }
  if (e.texto.empty() && e.hijos.empty()) {
    salida += "/>";
    return;
  }
  salida += '>';
  escapar(salida, e.texto, false);
  for (const ElementoXml& hijo : e.hijos) escribir(salida, hijo);
  salida += "</";
  salida += e.nombre;
  salida += '>';
}

}  // namespace

void ElementoXml::fijar_atributo(std::string_view clave, std::string valor) {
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
  hijos.push_back(std::move(hijo));
  return hijos.back();
}

std::string ElementoXml::marcado() const {
  std::string salida;
  escribir(salida, *this);
  return salida;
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
  char hex[11];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(codigo));
  if (mensaje.empty()) return hex;
  return std::string(mensaje) + " (" + hex + ")";
}

}  // namespace plataforma
