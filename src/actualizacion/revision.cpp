#include "actualizacion/revision.h"

#include <compare>
#include <string>

#include "actualizacion/direccion.h"
#include "actualizacion/hex.h"
#include "actualizacion/version.h"

namespace morvela {

using base::fallo;
using base::Resultado;

Resultado<std::optional<Manifiesto>> revisar_manifiesto(Manifiesto manifiesto, std::string_view host) {
  const ListaVersion ofrecida = partes_version(manifiesto.version);
  if (ofrecida.empty() || std::is_lteq(comparar_versiones(ofrecida, partes_version(VERSION)))) {
    return std::optional<Manifiesto>{};
  }

  // The record keeps the address as written; the download reads it again the same way.
  if (const auto direccion = revisar_direccion(manifiesto.url, host); !direccion) return fallo(direccion.error());

  if (manifiesto.sha256.size() != 64 || !es_hex(manifiesto.sha256)) {
    return fallo("El manifiesto no trae un SHA-256 válido; se ignora.");
  }
  return std::optional<Manifiesto>{std::move(manifiesto)};
}

Resultado<web::Url> revisar_direccion(std::string_view url, std::string_view host) {
  // Scheme and host come back from the parser in lower case.
  auto direccion = analizar_direccion(url);
  if (!direccion) return direccion;
  if (direccion.valor().esquema() != "https" || direccion.valor().host_texto() != host) {
    return fallo("La dirección del instalador no es de " + std::string(host) + "; se ignora.");
  }
  return direccion;
}

}  // namespace morvela
