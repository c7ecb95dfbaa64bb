// Events between the shell and its pages. The page keeps its handlers; the shell hands each event
// to the top-frame document of a webview, which calls the handlers registered for that name.
// Listening is checked against the permission table like any other command, and the page keeps
// a handler only once its listen call was allowed.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <vector>

#include <gtk/gtk.h>

#include "plataforma/argumentos.h"
#include "privado/transporte.h"

namespace plataforma::gtk {

namespace {

// A JSON string literal in ASCII is also a JavaScript string literal: the event name and the
// payload's text reach the page as data to parse, never as code.
std::string literal(const std::string& texto) {
  return nlohmann::json(texto).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

void buscar_vistas(GtkWidget* widget, std::vector<WebKitWebView*>& vistas) {
  if (WEBKIT_IS_WEB_VIEW(widget)) {
    vistas.push_back(WEBKIT_WEB_VIEW(widget));
    return;
  }
  if (!GTK_IS_CONTAINER(widget)) {
    return;
  }
  GList* hijos = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* hijo = hijos; hijo != nullptr; hijo = hijo->next) {
    buscar_vistas(GTK_WIDGET(hijo->data), vistas);
  }
  g_list_free(hijos);
}

// The webviews of the window labelled `etiqueta`, found through the toolkit's own list of
// windows, so that the transport needs no registry of its own.
std::vector<WebKitWebView*> vistas_de_ventana(Aplicacion& app, const std::string& etiqueta,
                                              const VentanaDe& ventana_de) {
  std::vector<WebKitWebView*> todas;
  Ventana* objetivo = app.ventana(etiqueta);
  if (objetivo == nullptr) {
    return todas;
  }
  GList* ventanas = gtk_window_list_toplevels();
  for (GList* ventana = ventanas; ventana != nullptr; ventana = ventana->next) {
    buscar_vistas(GTK_WIDGET(ventana->data), todas);
  }
  g_list_free(ventanas);
  std::vector<WebKitWebView*> suyas;
  for (WebKitWebView* vista : todas) {
    if (ventana_de(vista) == objetivo) {
      suyas.push_back(vista);
    }
  }
  return suyas;
}

std::string nombre_evento_vacio(const std::string& comando) {
  return "invalid args `evento` for command `" + comando + "`: the event name is empty";
}

}  // namespace

void entregar_evento(WebKitWebView* vista, const std::string& evento, const std::string& carga_json) {
  // The engine accepts the call from any thread and then races with the main loop.
  if (!g_main_context_is_owner(g_main_context_default())) {
    std::cerr << "[cascaron] entregar_evento called off the main thread\n";
    std::abort();
  }
  const std::string guion = "(function(c){if(c&&c.__entregar)c.__entregar(" + literal(evento) + "," +
                            literal(carga_json) + ");})(window.__CASCARON__);";
  webkit_web_view_evaluate_javascript(vista, guion.c_str(), static_cast<gssize>(guion.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

namespace detalle {

bool atender_eventos(PeticionComando& peticion, const VentanaDe& ventana_de) {
  static constexpr std::string_view ESCUCHAR = "evento:escuchar";
  static constexpr std::string_view DEJAR = "evento:dejar_de_escuchar";
  static constexpr std::string_view EMITIR = "evento:emitir";
  static constexpr std::string_view EMITIR_A = "evento:emitir_a";
  const std::string& nombre = peticion.nombre;
  if (nombre != ESCUCHAR && nombre != DEJAR && nombre != EMITIR && nombre != EMITIR_A) {
    return false;
  }
  auto& responder = peticion.responder;
  auto evento = leer_texto(peticion.argumentos, nombre, "evento");
  if (!evento) {
    responder(RespuestaComando::rechazo(evento.error()));
    return true;
  }
  if (evento.valor()->empty()) {
    responder(RespuestaComando::rechazo(nombre_evento_vacio(nombre)));
    return true;
  }

  if (nombre == ESCUCHAR) {
    static std::atomic<std::uint64_t> siguiente{1};
    responder(RespuestaComando::exito(siguiente.fetch_add(1)));
    return true;
  }
  if (nombre == DEJAR) {
    const auto& args = peticion.argumentos;
    if (!args.contains("id") || !args["id"].is_number_unsigned()) {
      responder(RespuestaComando::rechazo("invalid args `id` for command `" + nombre +
                                          "`: expected the listener's id, an unsigned integer"));
      return true;
    }
    responder(RespuestaComando::exito(nullptr));
    return true;
  }

  // The payload is the page's own value, as deep as the reader let it be: it moves out of the
  // arguments, never copied.
  nlohmann::json carga;
  if (auto it = peticion.argumentos.find("carga"); it != peticion.argumentos.end()) carga = std::move(*it);
  if (nombre == EMITIR) {
    peticion.app->emitir(*evento.valor(), carga);
    responder(RespuestaComando::exito(nullptr));
    return true;
  }
  auto destino = leer_texto(peticion.argumentos, nombre, "destino");
  if (!destino) {
    responder(RespuestaComando::rechazo(destino.error()));
    return true;
  }
  const std::string texto = carga.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  for (WebKitWebView* vista : vistas_de_ventana(*peticion.app, *destino.valor(), ventana_de)) {
    entregar_evento(vista, *evento.valor(), texto);
  }
  responder(RespuestaComando::exito(nullptr));
  return true;
}

}  // namespace detalle

}  // namespace plataforma::gtk
