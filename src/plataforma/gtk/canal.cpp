// The command channel's end in the UI process: a call arrives as a user message of the webview,
// is decided by the transport's gate from the command's path and the origin that the extension
// read from the engine, and only then has its body read from the memory file that came with it,
// under the transport's cap and depth limit.
#include "privado/canal.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "privado/canal_cuerpo.h"
#include "privado/transporte.h"
#include "base/resguardo.h"

namespace plataforma::gtk {

namespace {

constexpr const char* NOMBRE_MENSAJE = "morvela-canal";

struct DesrefObjeto {
  void operator()(gpointer objeto) const { g_object_unref(objeto); }
};
using MensajeRef = std::unique_ptr<WebKitUserMessage, DesrefObjeto>;

void contestar(WebKitUserMessage* mensaje, bool exito, const std::string& json) {
  webkit_user_message_send_reply(mensaje,
                                 webkit_user_message_new(NOMBRE_MENSAJE, g_variant_new("(bs)", exito, json.c_str())));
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

void atender(WebKitWebView* vista, WebKitUserMessage* mensaje, bool& entregada) {
  detalle::Despacho* despacho = detalle::despacho_de(webkit_web_view_get_context(vista));
  GVariant* parametros = webkit_user_message_get_parameters(mensaje);
  if (despacho == nullptr || parametros == nullptr || !g_variant_is_of_type(parametros, G_VARIANT_TYPE("(sms)"))) {
    entregada = true;
    contestar(mensaje, false, detalle::como_json("the call is none of the command channel's"));
    return;
  }
  const char* ruta = nullptr;
  const char* origen = nullptr;
  g_variant_get(parametros, "(&sm&s)", &ruta, &origen);
  Ventana* ventana = despacho->ventana_de(vista);
  std::optional<std::string> etiqueta;
  const char* uri_vista = nullptr;
  if (ventana != nullptr) {
    etiqueta = ventana->etiqueta();
    uri_vista = webkit_web_view_get_uri(vista);
  }

  // The transport's own gate decides, as for a request of the scheme: a call over the channel is
  // the POST the page API would otherwise have made, to the same address.
  const std::string uri_peticion = std::string(ESQUEMA_COMANDOS) + "://cascaron" + ruta;
  auto puerta = detalle::decidir_puerta(despacho->permisos, "POST", origen, uri_peticion, ruta, etiqueta,
                                        uri_vista != nullptr ? uri_vista : "");
  if (puerta.tipo == detalle::DecisionPuerta::Tipo::Cerrada) {
    entregada = true;
    contestar(mensaje, false, detalle::como_json(puerta.texto));
    return;
  }
  auto propio = std::make_shared<MensajeRef>(WEBKIT_USER_MESSAGE(g_object_ref(mensaje)));
  auto responder = detalle::crear_responder_con(
      [propio](bool exito, std::string json) {
        contestar(propio->get(), exito, json);
        propio->reset();
      },
      puerta.nombre, despacho->app);
  entregada = true;
  if (puerta.tipo == detalle::DecisionPuerta::Tipo::Rechazada) {
    responder(RespuestaComando::rechazo(std::move(puerta.texto)));
    return;
  }

  auto cuerpo = [&] {
    const Descriptores descriptores(mensaje);
    return detalle::leer_cuerpo_sellado(descriptores.cuerpo(), puerta.nombre, detalle::TOPE_CUERPO);
  }();
  if (!cuerpo) {
    responder(RespuestaComando::rechazo(cuerpo.error()));
    return;
  }
  auto argumentos = detalle::argumentos_sellados(*cuerpo.valor(), puerta.nombre);
  if (!argumentos) {
    responder(RespuestaComando::rechazo(argumentos.error()));
    return;
  }
  detalle::entregar_llamada(*despacho, {puerta.nombre, std::move(argumentos).valor(), ventana, &despacho->app,
                                        std::move(responder), std::move(cuerpo).valor()});
}

gboolean al_mensaje(WebKitWebView* vista, WebKitUserMessage* mensaje, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(mensaje), NOMBRE_MENSAJE) != 0) {
    return FALSE;
  }
  // Nothing may unwind into the engine. A call that failed before anything owned its answer is
  // answered here; one that a responder owns is answered by it.
  bool entregada = false;
  if (!resguardar("command call", [&] { atender(vista, mensaje, entregada); }) && !entregada) {
    resguardar("command call", [&] { contestar(mensaje, false, detalle::como_json("the command call failed")); });
  }
  return TRUE;
}

}  // namespace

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
  g_signal_connect(vista, "user-message-received", G_CALLBACK(al_mensaje), nullptr);
}

}  // namespace plataforma::gtk
