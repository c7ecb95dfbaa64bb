#include "navegacion_web.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace plataforma::gtk::extension_web {

namespace {

// The UI process's names: the key of this module's part of the initialisation data, and the
// message that hands it a held navigation.
constexpr const char* CLAVE_DATOS = "navegacion";
constexpr const char* NOMBRE_MENSAJE = "morvela-navegacion";
// Where a held request goes instead: a scheme that nothing serves, so that the load fails at once
// and leaves the page as it was, as an address the engine cannot show does. A request the engine
// is told to drop would have the frame commit an empty document over the page.
constexpr const char* DIRECCION_RETENIDA = "morvela-retenida:";

struct Destino {
  std::string esquema;
  std::string host;
  bool cualquier_puerto = true;
};
using Destinos = std::vector<Destino>;

// Each page's, by its id: filled once as the module starts, read on the web process's main thread
// for as long as the process lives.
std::map<guint64, Destinos>& destinos_por_pagina() {
  static auto* mapa = new std::map<guint64, Destinos>();
  return *mapa;
}

std::string_view sin_fragmento(const char* uri) {
  const std::string_view texto(uri != nullptr ? uri : "");
  return texto.substr(0, texto.find('#'));
}

// Is this the request of the main frame's document? The engine marks the destination of a
// request to a secure address (a frame's "iframe", a script's own "empty"): any mark but
// "document" is no main-frame navigation. Plain http carries no mark; there the main frame's
// address decides, which during a navigation is the address being loaded, and during a redirect
// the one that answered with it. A frame loads its own address, never the main frame's.
bool es_del_documento_principal(WebKitWebPage* pagina, WebKitURIRequest* peticion, WebKitURIResponse* redirigida) {
  SoupMessageHeaders* cabeceras = webkit_uri_request_get_http_headers(peticion);
  const char* destino = cabeceras != nullptr ? soup_message_headers_get_one(cabeceras, "Sec-Fetch-Dest") : nullptr;
  if (destino != nullptr && g_strcmp0(destino, "document") != 0) return false;
  // Deprecated for the GObject interface to the document, which this does not use: the main frame
  // is the only way to its address here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  WebKitFrame* principal = webkit_web_page_get_main_frame(pagina);
#pragma GCC diagnostic pop
  const char* uri_principal = principal != nullptr ? webkit_frame_get_uri(principal) : nullptr;
  const char* uri = redirigida != nullptr ? webkit_uri_response_get_uri(redirigida) : webkit_uri_request_get_uri(peticion);
  return uri_principal != nullptr && uri != nullptr && sin_fragmento(uri) == sin_fragmento(uri_principal);
}

// The address read as the engine wrote it, escapes and all, its host as the rule compares it:
// lower case from the engine, an IPv6 address in brackets. What does not read is not plainly
// inside.
bool claramente_dentro(const Destinos& destinos, const char* uri) {
  g_autoptr(GUri) partes =
      g_uri_parse(uri, static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS), nullptr);
  if (partes == nullptr || g_uri_get_host(partes) == nullptr) return false;
  std::string host = g_uri_get_host(partes);
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  const char* esquema = g_uri_get_scheme(partes);
  for (const auto& destino : destinos) {
    if (destino.esquema == esquema && destino.host == host &&
        (destino.cualquier_puerto || g_uri_get_port(partes) == -1)) {
      return true;
    }
  }
  return false;
}

gboolean al_enviar(WebKitWebPage* pagina, WebKitURIRequest* peticion, WebKitURIResponse* redirigida, gpointer datos) {
  const auto& destinos = *static_cast<const Destinos*>(datos);
  const char* uri = webkit_uri_request_get_uri(peticion);
  if (uri == nullptr || !es_del_documento_principal(pagina, peticion, redirigida) || claramente_dentro(destinos, uri)) {
    return FALSE;
  }
  // Held: the rule in the UI process decides what becomes of the address, redirect targets
  // included. The message goes first, so the webview has it before it hears the load fail.
  webkit_web_page_send_message_to_view(pagina, webkit_user_message_new(NOMBRE_MENSAJE, g_variant_new("(s)", uri)),
                                       nullptr, nullptr, nullptr);
  webkit_uri_request_set_uri(peticion, DIRECCION_RETENIDA);
  return FALSE;
}

void al_crear_pagina(WebKitWebExtension*, WebKitWebPage* pagina, gpointer) {
  auto& mapa = destinos_por_pagina();
  const auto propia = mapa.find(webkit_web_page_get_id(pagina));
  if (propia == mapa.end()) return;
  g_signal_connect(pagina, "send-request", G_CALLBACK(al_enviar), &propia->second);
}

}  // namespace

void iniciar_navegacion(WebKitWebExtension* extension, const GVariant* datos) {
  auto* todos = const_cast<GVariant*>(datos);
  if (todos == nullptr || !g_variant_is_of_type(todos, G_VARIANT_TYPE_VARDICT)) return;
  g_autoptr(GVariant) propios = g_variant_lookup_value(todos, CLAVE_DATOS, G_VARIANT_TYPE("a{ta(ssb)}"));
  if (propios == nullptr) return;
  GVariantIter paginas;
  g_variant_iter_init(&paginas, propios);
  guint64 id = 0;
  GVariantIter* lista = nullptr;
  while (g_variant_iter_next(&paginas, "{ta(ssb)}", &id, &lista)) {
    Destinos& destinos = destinos_por_pagina()[id];
    const char* esquema = nullptr;
    const char* host = nullptr;
    gboolean cualquier_puerto = FALSE;
    while (g_variant_iter_next(lista, "(&s&sb)", &esquema, &host, &cualquier_puerto)) {
      destinos.push_back({esquema, host, cualquier_puerto != FALSE});
    }
    g_variant_iter_free(lista);
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(al_crear_pagina), nullptr);
}

}  // namespace plataforma::gtk::extension_web
