// Events between the shell and its pages. The page keeps its handlers; the shell hands each event
// to the top-frame document of a webview, which calls the handlers registered for that name.
// Listening is checked against the permission table like any other command, and the page keeps
// a handler only once its listen call was allowed.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>

#include "base/escritura.h"
#include "plataforma/argumentos.h"
#include "plataforma/facilidades.h"
#include "privado/protocolo_canal.h"
#include "privado/transporte.h"

namespace plataforma::gtk {

namespace {

// The serializer's output, written to the file in pieces of this buffer's size.
class EscrituraArchivo : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  explicit EscrituraArchivo(int fd) : fd_(fd) {}

  void write_character(char c) override {
    if (lleno_ == sizeof bufer_) vaciar();
    bufer_[lleno_++] = c;
  }
  void write_characters(const char* datos, std::size_t largo) override {
    if (largo > sizeof bufer_ - lleno_) {
      vaciar();
      if (largo >= sizeof bufer_) {
        escribir(std::string_view(datos, largo));
        return;
      }
    }
    std::memcpy(bufer_ + lleno_, datos, largo);
    lleno_ += largo;
  }

  // What is left in the buffer goes out; 0, or the errno of the first write that failed.
  int vaciar() {
    escribir(std::string_view(bufer_, lleno_));
    lleno_ = 0;
    return error_;
  }

 private:
  void escribir(std::string_view datos) {
    if (error_ == 0) error_ = escribir_todo(fd_, datos);
  }

  int fd_;
  int error_ = 0;
  std::size_t lleno_ = 0;
  char bufer_[64 * 1024];
};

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

CargaEvento::CargaEvento(const nlohmann::json& carga) {
  const int fd = ::memfd_create("morvela-evento", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) {
    error_ = std::strerror(errno);
    return;
  }
  auto escritura = std::make_shared<EscrituraArchivo>(fd);
  nlohmann::detail::serializer<nlohmann::json> serializador(escritura, ' ', nlohmann::json::error_handler_t::replace);
  serializador.dump(carga, false, false, 0);
  // The NUL byte ends the text for the extension, which reads it where it lies.
  escritura->write_character('\0');
  int fallo = escritura->vaciar();
  if (fallo == 0 && ::fcntl(fd, F_ADD_SEALS, protocolo_canal::SELLOS | F_SEAL_SEAL) != 0) fallo = errno;
  if (fallo != 0) {
    error_ = std::strerror(fallo);
    ::close(fd);
    return;
  }
  fd_ = fd;
}

CargaEvento::~CargaEvento() {
  if (fd_ >= 0) ::close(fd_);
}

void entregar_evento(WebKitWebView* vista, const std::string& evento, const CargaEvento& carga) {
  // The engine accepts the call from any thread and then races with the main loop.
  if (!g_main_context_is_owner(g_main_context_default())) {
    std::cerr << "[cascaron] entregar_evento called off the main thread\n";
    std::abort();
  }
  if (carga.fd() < 0) {
    std::cerr << "[cascaron] the event " << evento << " could not be handed to the page: " << carga.error() << "\n";
    return;
  }
  // Each message takes a descriptor of its own; the file stays one.
  GUnixFDList* descriptores = g_unix_fd_list_new();
  g_autoptr(GError) error = nullptr;
  if (g_unix_fd_list_append(descriptores, carga.fd(), &error) < 0) {
    std::cerr << "[cascaron] the event " << evento << " could not be handed to the page: " << error->message << "\n";
    g_object_unref(descriptores);
    return;
  }
  WebKitUserMessage* mensaje = webkit_user_message_new_with_fd_list(
      protocolo_canal::MENSAJE_EVENTO, g_variant_new(protocolo_canal::FORMATO_EVENTO, evento.c_str()), descriptores);
  g_object_unref(descriptores);
  webkit_web_view_send_message_to_page(vista, mensaje, nullptr, nullptr, nullptr);
}

namespace detalle {

bool atender_eventos(PeticionComando& peticion, const VentanaDe& ventana_de) {
  namespace f = facilidades;
  const std::string& nombre = peticion.nombre;
  if (std::find(f::EVENTOS.begin(), f::EVENTOS.end(), nombre) == f::EVENTOS.end()) {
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

  if (nombre == f::ESCUCHAR) {
    static std::atomic<std::uint64_t> siguiente{1};
    responder(RespuestaComando::exito(siguiente.fetch_add(1)));
    return true;
  }
  if (nombre == f::DEJAR_DE_ESCUCHAR) {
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
  if (nombre == f::EMITIR) {
    peticion.app->emitir(*evento.valor(), carga);
    responder(RespuestaComando::exito(nullptr));
    return true;
  }
  auto destino = leer_texto(peticion.argumentos, nombre, "destino");
  if (!destino) {
    responder(RespuestaComando::rechazo(destino.error()));
    return true;
  }
  const CargaEvento archivo(carga);
  for (WebKitWebView* vista : vistas_de_ventana(*peticion.app, *destino.valor(), ventana_de)) {
    entregar_evento(vista, *evento.valor(), archivo);
  }
  responder(RespuestaComando::exito(nullptr));
  return true;
}

}  // namespace detalle

}  // namespace plataforma::gtk
