#include "privado/esquema_local.h"

#include <memory>
#include <string>
#include <utility>

#include "base/resguardo.h"
#include "privado/gobjeto.h"

namespace plataforma::gtk {

namespace {

using Servidor = std::function<ArchivoServido(std::string_view)>;

void rechazar(WebKitURISchemeRequest* peticion, const std::string& motivo) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, motivo.c_str());
  webkit_uri_scheme_request_finish_error(peticion, error);
  g_error_free(error);
}

void servir_peticion(WebKitURISchemeRequest* peticion, const Servidor& servir) {
  // Only our own host is the local origin; the same scheme under another host would be an
  // origin of its own that the permission table knows nothing about.
  const char* uri = webkit_uri_scheme_request_get_uri(peticion);
  GUri* partes = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  const bool nuestro = partes && g_uri_get_host(partes) && HOST_LOCAL == g_uri_get_host(partes);
  if (partes) g_uri_unref(partes);
  if (!nuestro || !servir) {
    rechazar(peticion, std::string("no local file at ") + uri);
    return;
  }

  const char* ruta = webkit_uri_scheme_request_get_path(peticion);
  // The bytes move into a GBytes that the stream holds for as long as the engine reads it.
  auto archivo = std::make_unique<ArchivoServido>(servir(ruta ? ruta : ""));
  const std::size_t tamano = archivo->bytes.size();
  const std::string tipo = archivo->tipo;
  const char* inicio = archivo->bytes.data();
  GBytes* bytes = g_bytes_new_with_free_func(
      inicio, tamano, [](gpointer p) { delete static_cast<ArchivoServido*>(p); }, archivo.release());
  auto flujo = GObjectPtr<GInputStream>::adoptar(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);

  auto respuesta = GObjectPtr<WebKitURISchemeResponse>::adoptar(webkit_uri_scheme_response_new(flujo.get(), static_cast<gint64>(tamano)));
  webkit_uri_scheme_response_set_status(respuesta.get(), 200, nullptr);
  if (!tipo.empty()) webkit_uri_scheme_response_set_content_type(respuesta.get(), tipo.c_str());
  webkit_uri_scheme_request_finish_with_response(peticion, respuesta.get());
}

// The engine enters here; nothing may unwind into it. A request that failed before it was
// answered is finished as not found, so that the page's load ends.
void atender(WebKitURISchemeRequest* peticion, gpointer datos) {
  bool respondida = false;
  if (base::resguardar("local page request", [&] {
        servir_peticion(peticion, *static_cast<const Servidor*>(datos));
        respondida = true;
      })) {
    return;
  }
  if (!respondida)
    base::resguardar("local page request", [&] { rechazar(peticion, "the local file could not be served"); });
}

}  // namespace

void registrar_esquema_local(WebKitWebContext* contexto_web, std::function<ArchivoServido(std::string_view)> servir) {
  const std::string esquema(ESQUEMA_LOCAL);
  webkit_web_context_register_uri_scheme(
      contexto_web, esquema.c_str(), atender, new Servidor(std::move(servir)),
      [](gpointer p) { delete static_cast<Servidor*>(p); });
  // Secure: the local page is a secure context, as an https page is, so that the page-side
  // APIs it relies on behave as they do on the web application.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(contexto_web),
                                                        esquema.c_str());
}

}  // namespace plataforma::gtk
