#include "actualizacion/instalador.h"

#include <string>
#include <system_error>

#include "actualizacion/archivos.h"
#include "actualizacion/hex.h"
#include "actualizacion/revision.h"
#include "base/archivo_abierto.h"
#include "base/sha256.h"
#include "nucleo/bitacora.h"

namespace morvela {

using base::fallo;
using base::Resultado;

namespace {

// The version goes into the file name unchanged, so it must not be able to leave the folder or
// name something that is not a file there.
bool da_nombre_simple(std::string_view version) {
  return version.find_first_of(std::string_view("\\/:\0", 4)) == std::string_view::npos;
}

}  // namespace

Resultado<std::filesystem::path> descargar_instalador(const Manifiesto& manifiesto) {
  return descargar_instalador(manifiesto, carpeta_actualizaciones(), PLAZO_ACTUALIZACION);
}

Resultado<std::filesystem::path> descargar_instalador(const Manifiesto& manifiesto,
                                                      const std::filesystem::path& carpeta,
                                                      std::chrono::milliseconds plazo) {
  std::error_code error;
  std::filesystem::create_directories(carpeta, error);
  if (error) return fallo("No se pudo crear " + carpeta.string() + ": " + error.message());

  if (!da_nombre_simple(manifiesto.version)) {
    return fallo("La versión del manifiesto no sirve como nombre de archivo; no se descarga.");
  }
  const std::string base = "MorvelaLite_Setup_" + manifiesto.version;
  const std::filesystem::path instalador = carpeta / (base + ".exe");

  // A verified installer from an earlier check costs one read and one digest, and no traffic.
  // Only a file of the user's alone is one: whoever else may write it could change it after
  // the digest. Anything wrong with it only means downloading again; it stays until the rename
  // replaces it.
  if (const auto existente = abrir_propio(instalador); existente) {
    if (const auto resumen = existente.valor().sha256(); resumen && mismo_resumen(*resumen, manifiesto.sha256)) {
      return instalador;
    }
  }

  // The address is read as the manifest check read it, and the HTTP library is handed that
  // reading's serialisation.
  const auto direccion = revisar_direccion(manifiesto.url);
  if (!direccion) return fallo(direccion.error());
  auto cliente = cliente_http(plazo);
  if (!cliente) return fallo(cliente.error());
  auto respuesta = cliente.valor().enviar(cliente.valor().get(direccion.valor().href()));
  if (!respuesta) return fallo("No se pudo descargar la actualización: " + respuesta.error());
  if (respuesta.valor().estado() >= 400 && respuesta.valor().estado() <= 599) {
    return fallo("La descarga falló: " + respuesta.valor().texto_error_estado());
  }
  // The body is held once, from the read through the digest to the write.
  const auto cuerpo = respuesta.valor().leer_cuerpo();
  if (!cuerpo) return fallo("La descarga se interrumpió: " + cuerpo.error());
  if (!mismo_resumen(base::sha256(cuerpo.valor().texto()), manifiesto.sha256)) {
    return fallo(std::string(NO_COINCIDE));
  }

  // The final name only ever holds a complete, verified installer: the body goes to the partial
  // name first and the rename, which keeps the file's mode, replaces whatever was there.
  const std::filesystem::path parcial = carpeta / (base + ".parcial");
  if (const auto escrito = escribir_ejecutable(parcial, cuerpo.valor().texto()); !escrito) {
    return fallo("No se pudo guardar el instalador: " + escrito.error());
  }
  std::filesystem::rename(parcial, instalador, error);
  if (error) return fallo(error.message());
  return instalador;
}

}  // namespace morvela
