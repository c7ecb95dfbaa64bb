// The command channel's end in the UI process: a call arrives as a user message of the webview,
// is decided by the gate from the command's path and the origin that the extension read from the
// engine, and only then has its body read from the memory file that came with it, under the cap
// and the depth limit.
#include "privado/canal.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/resguardo.h"
#include "plataforma/llamadas.h"
#include "privado/canal_cuerpo.h"
#include "privado/protocolo_canal.h"

namespace plataforma::gtk {

namespace {

namespace protocolo = protocolo_canal;

// Where a webview keeps its gate's decisions for the address it shows.
constexpr const char* CLAVE_PUERTA = "morvela-puerta";
// Where registrar_llamadas leaves what the context's calls need.
constexpr const char* CLAVE_DESPACHO = "morvela-despacho";

struct Despacho {
  llamadas::Despacho llamadas;
  VentanaDe ventana_de;
};

Despacho* despacho_de(WebKitWebContext* contexto_web) {
  return static_cast<Despacho*>(g_object_get_data(G_OBJECT(contexto_web), CLAVE_DESPACHO));
}

struct DesrefObjeto {
  void operator()(gpointer objeto) const { g_object_unref(objeto); }
};
using MensajeRef = std::unique_ptr<WebKitUserMessage, DesrefObjeto>;

void contestar(WebKitUserMessage* mensaje, bool exito, const std::string& json) {
  webkit_user_message_send_reply(mensaje,
                                 webkit_user_message_new(protocolo::MENSAJE_LLAMADA,
                                                         g_variant_new(protocolo::FORMATO_RESPUESTA, exito, json.c_str())));
}

// The descriptors that came with a message, taken from it and closed when this goes: the memory
// file is let go as soon as its text is read, not when the call has been answered. Those of a
// call the gate refused go with the message.
class Descriptores {
 public:
  explicit Descriptores(WebKitUserMessage* mensaje) {
    GUnixFDList* lista = webkit_user_message_get_fd_list(mensaje);
    if (lista != nullptr) fds_ = g_unix_fd_list_steal_fds(lista, &cuantos_);
  }
  Descriptores(const Descriptores&) = delete;
  Descriptores& operator=(const Descriptores&) = delete;
  ~Descriptores() {
    for (gint i = 0; i < cuantos_; ++i) ::close(fds_[i]);
    g_free(fds_);
  }

  // The body's descriptor: the message's only one, else none.
  int cuerpo() const { return cuantos_ == 1 ? fds_[0] : -1; }

 private:
  gint* fds_ = nullptr;
  gint cuantos_ = 0;
};

llamadas::PuertaVista& puerta_de(WebKitWebView* vista) {
  return *static_cast<llamadas::PuertaVista*>(g_object_get_data(G_OBJECT(vista), CLAVE_PUERTA));
}

void atender(WebKitWebView* vista, WebKitUserMessage* mensaje, bool& entregada) {
  Despacho* despacho = despacho_de(webkit_web_view_get_context(vista));
  GVariant* parametros = webkit_user_message_get_parameters(mensaje);
  if (despacho == nullptr || parametros == nullptr ||
      !g_variant_is_of_type(parametros, G_VARIANT_TYPE(protocolo::FORMATO_LLAMADA))) {
    entregada = true;
    contestar(mensaje, false, llamadas::como_json("the call is none of the command channel's"));
    return;
  }
  const char* ruta = nullptr;
  llamadas::Llamada llamada;
  g_variant_get(parametros, "(&sm&s)", &ruta, &llamada.origen);
  llamada.ruta = ruta;
  llamada.ventana = despacho->ventana_de(vista);
  llamada.uri_vista = webkit_web_view_get_uri(vista);
  // The descriptors go with the message unless the body is read: those of a refused call are
  // closed with it, unread.
  llamada.argumentos = [mensaje](const std::string& comando) -> base::Resultado<llamadas::Argumentos> {
    auto cuerpo = [&] {
      const Descriptores descriptores(mensaje);
      return detalle::leer_cuerpo_sellado(descriptores.cuerpo(), comando, llamadas::TOPE_CUERPO);
    }();
    if (!cuerpo) return base::fallo(cuerpo.error());
    auto argumentos = detalle::argumentos_sellados(*cuerpo.valor(), comando);
    if (!argumentos) return base::fallo(argumentos.error());
    return llamadas::Argumentos{std::move(argumentos).valor(), std::move(cuerpo).valor()};
  };
  auto propio = std::make_shared<MensajeRef>(WEBKIT_USER_MESSAGE(g_object_ref(mensaje)));
  llamada.contestar = [propio](bool exito, std::string json) {
    contestar(propio->get(), exito, json);
    propio->reset();
  };
  entregada = true;
  llamadas::atender(despacho->llamadas, puerta_de(vista), std::move(llamada));
}

gboolean al_mensaje(WebKitWebView* vista, WebKitUserMessage* mensaje, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(mensaje), protocolo::MENSAJE_LLAMADA) != 0) {
    return FALSE;
  }
  // Nothing may unwind into the engine. A call that failed before anything owned its answer is
  // answered here; one that a responder owns is answered by it.
  bool entregada = false;
  if (!base::resguardar("command call", [&] { atender(vista, mensaje, entregada); }) && !entregada) {
    base::resguardar("command call",
                     [&] { contestar(mensaje, false, llamadas::como_json("the command call failed")); });
  }
  return TRUE;
}

}  // namespace

void registrar_llamadas(WebKitWebContext* contexto_web, const acl::Tabla& permisos, ManejadorComandos manejador,
                        Aplicacion& app, VentanaDe ventana_de) {
  if (!app.es_hilo_principal()) {
    std::cerr << "[cascaron] registrar_llamadas called off the main thread\n";
    std::abort();
  }
  // The context owns it and lets it go with itself.
  g_object_set_data_full(G_OBJECT(contexto_web), CLAVE_DESPACHO,
                         new Despacho{{permisos, std::move(manejador), app}, std::move(ventana_de)},
                         [](gpointer datos) { delete static_cast<Despacho*>(datos); });
}

std::filesystem::path carpeta_extension_web() {
  g_autofree char* programa = g_file_read_link("/proc/self/exe", nullptr);
  if (programa == nullptr) {
    return {};
  }
  return std::filesystem::path(programa).parent_path() / "extension-web";
}

void registrar_canal(WebKitWebContext* contexto_web, const std::filesystem::path& carpeta) {
  std::error_code error;
  if (carpeta.empty() || !std::filesystem::is_directory(carpeta, error)) {
    return;
  }
  // The web processes run in a sandbox that sees only the folders it is given.
  webkit_web_context_add_path_to_sandbox(contexto_web, carpeta.c_str(), TRUE);
  webkit_web_context_set_web_extensions_directory(contexto_web, carpeta.c_str());
}

void conectar_canal(WebKitWebView* vista) {
  auto* puerta = new llamadas::PuertaVista();
  g_object_set_data_full(G_OBJECT(vista), CLAVE_PUERTA, puerta,
                         [](gpointer datos) { delete static_cast<llamadas::PuertaVista*>(datos); });
  g_signal_connect(vista, "notify::uri", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer datos) {
                     static_cast<llamadas::PuertaVista*>(datos)->olvidar();
                   }),
                   puerta);
  g_signal_connect(vista, "user-message-received", G_CALLBACK(al_mensaje), nullptr);
}

}  // namespace plataforma::gtk
