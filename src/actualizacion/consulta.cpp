#include "actualizacion/consulta.h"

#include <string>

#include "actualizacion/direccion.h"
#include "actualizacion/revision.h"
#include "nucleo/configuracion.h"

namespace morvela {

using base::fallo;
using base::Resultado;

Resultado<std::optional<Manifiesto>> consultar_manifiesto() {
  return consultar_manifiesto(URL_MANIFIESTO, PLAZO_ACTUALIZACION);
}

Resultado<std::optional<Manifiesto>> consultar_manifiesto(std::string_view direccion, std::chrono::milliseconds plazo) {
  auto cliente = cliente_http(plazo);
  if (!cliente) return fallo(cliente.error());

  // The HTTP library is handed the parser's serialisation, so that it asks the host the parser read.
  const auto analizada = analizar_direccion(direccion);
  if (!analizada) return fallo("No se pudo consultar el portal de descargas: " + analizada.error());
  auto respuesta = cliente.valor().enviar(red::cabecera_sin_cache(cliente.valor().get(analizada.valor().href())));
  if (!respuesta) return fallo("No se pudo consultar el portal de descargas: " + respuesta.error());
  if (respuesta.valor().estado() >= 400 && respuesta.valor().estado() <= 599) {
    return fallo("El portal de descargas respondió con error: " + respuesta.valor().texto_error_estado());
  }

  // Redirects the client follows are behind us; any other status, a 3xx it did not follow
  // included, is read as a manifest. The media type does not matter.
  // A manifest is a few hundred bytes; a body past the limit is not read any further.
  const auto cuerpo = respuesta.valor().leer_cuerpo(MAXIMO_MANIFIESTO);
  if (!cuerpo) return fallo("El manifiesto de versión no se entiende: " + cuerpo.error());
  auto manifiesto = leer_manifiesto(cuerpo.valor().texto());
  if (!manifiesto) return fallo("El manifiesto de versión no se entiende: error decoding response body");
  return revisar_manifiesto(std::move(*manifiesto));
}

}  // namespace morvela
