#include "actualizacion/revision.h"

#include <compare>
#include <string>

#include "actualizacion/hex.h"
#include "actualizacion/version.h"
#include "web/url.h"

namespace morvela {

using plataforma::fallo;
using plataforma::Resultado;

Resultado<std::optional<Manifiesto>> revisar_manifiesto(Manifiesto manifiesto, std::string_view host) {
  const ListaVersion ofrecida = partes_version(manifiesto.version);
  if (ofrecida.empty() || std::is_lteq(comparar_versiones(ofrecida, partes_version(VERSION)))) {
    return std::optional<Manifiesto>{};
  }

  // Scheme and host come back from the parser in lower case; port, credentials, path, query and
  // fragment do not matter here, and the record keeps the address as written.
  const auto direccion = plataforma::Url::analizar(manifiesto.url);
  if (!direccion) return fallo(direccion.error());
  if (direccion.valor().esquema() != "https" || direccion.valor().host_texto() != host) {
    return fallo("La dirección del instalador no es de " + std::string(host) + "; se ignora.");
  }

  if (manifiesto.sha256.size() != 64 || !es_hex(manifiesto.sha256)) {
    return fallo("El manifiesto no trae un SHA-256 válido; se ignora.");
  }
  return std::optional<Manifiesto>{std::move(manifiesto)};
}

}  // namespace morvela
