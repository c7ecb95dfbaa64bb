// Who is calling and which command: read from the engine's origin of the calling document and the
// call's path, never from anything the page puts into the body.
#include <glib.h>

#include "privado/transporte.h"
#include "web/url.h"

namespace plataforma::gtk::detalle {

std::optional<acl::Llamante> decidir_llamante(std::string_view origen, const std::optional<Url>& vista,
                                              const std::string& etiqueta) {
  acl::Llamante llamante;
  llamante.ventana = etiqueta;
  llamante.webview = etiqueta;
  if (origen == ORIGEN_LOCAL) {
    llamante.local = true;
    llamante.direccion = std::string(ORIGEN_LOCAL) + "/";
    return llamante;
  }
  // Only a serialised tuple origin can name a document; "null" (a sandboxed frame, a data: URL)
  // and anything else the engine might send are left to no grant at all.
  auto como_url = Url::analizar(origen);
  if (!como_url || como_url.valor().origin() != origen) {
    return std::nullopt;
  }
  // The webview's address tells the full page address of its top frame; a frame of another
  // origin inside it only has its origin to go by.
  llamante.direccion = vista && vista->origin() == origen ? vista->href() : std::string(origen) + "/";
  return llamante;
}

std::optional<std::string> nombre_de_ruta(std::string_view ruta) {
  if (ruta.size() < 2 || ruta.front() != '/' || ruta.find('/', 1) != std::string_view::npos) {
    return std::nullopt;
  }
  std::string escapado(ruta.substr(1));
  // GLib refuses an escape that does not decode or that would yield a NUL byte.
  g_autofree char* nombre = g_uri_unescape_string(escapado.c_str(), nullptr);
  if (nombre == nullptr || !g_utf8_validate(nombre, -1, nullptr)) {
    return std::nullopt;
  }
  return std::string(nombre);
}

}  // namespace plataforma::gtk::detalle
