// Events between the shell and its pages. The page keeps its handlers; the shell hands each event
// to the top-frame document of a webview, which calls the handlers registered for that name.
// Listening is checked against the permission table like any other command, and the page keeps
// a handler only once its listen call was allowed.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>

#include "base/escritura.h"
#include "plataforma/argumentos.h"
#include "privado/protocolo_canal.h"
#include "privado/transporte.h"

namespace plataforma::gtk {

namespace {

// The payload's text and the NUL byte that ends it for the reader, in a memory file that nobody
// can change once it is handed over; -1 with errno set when it cannot be made.
int carga_sellada(const std::string& carga_json) {
  const int fd = ::memfd_create("morvela-evento", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  int fallo = escribir_todo(fd, std::string_view(carga_json.c_str(), carga_json.size() + 1));
  if (fallo == 0 && ::fcntl(fd, F_ADD_SEALS, protocolo_canal::SELLOS | F_SEAL_SEAL) != 0) fallo = errno;
  if (fallo != 0) {
    ::close(fd);
    errno = fallo;
    return -1;
  }
  return fd;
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
  int fd = carga_sellada(carga_json);
  if (fd < 0) {
    std::cerr << "[cascaron] the event " << evento << " could not be handed to the page: " << std::strerror(errno)
              << "\n";
    return;
  }
  GUnixFDList* descriptores = g_unix_fd_list_new_from_array(&fd, 1);
  WebKitUserMessage* mensaje = webkit_user_message_new_with_fd_list(
      protocolo_canal::MENSAJE_EVENTO, g_variant_new(protocolo_canal::FORMATO_EVENTO, evento.c_str()), descriptores);
  g_object_unref(descriptores);
  webkit_web_view_send_message_to_page(vista, mensaje, nullptr, nullptr, nullptr);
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
