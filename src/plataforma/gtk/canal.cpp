// The command channel's end in the UI process: a call arrives as a user message of the webview,
// is decided by the gate from the command's path and the origin that the extension read from the
// engine, and only then has its body read from the memory file that came with it.
#include "privado/canal.h"

#include <gio/gunixfdlist.h>

#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "privado/transporte.h"

namespace plataforma::gtk {

namespace {

constexpr const char* NOMBRE_MENSAJE = "morvela-canal";

// Past this many bytes a body is refused unread.
constexpr std::size_t TOPE_CUERPO = std::size_t{1} << 30;

struct DesrefObjeto {
  void operator()(gpointer objeto) const { g_object_unref(objeto); }
};
using MensajeRef = std::unique_ptr<WebKitUserMessage, DesrefObjeto>;

void contestar(WebKitUserMessage* mensaje, bool exito, const std::string& json) {
  webkit_user_message_send_reply(mensaje,
                                 webkit_user_message_new(NOMBRE_MENSAJE, g_variant_new("(bs)", exito, json.c_str())));
}

std::string como_json(const std::string& texto) {
  return nlohmann::json(texto).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The one descriptor of the message, still the message's own.
int descriptor_de(WebKitUserMessage* mensaje) {
  GUnixFDList* lista = webkit_user_message_get_fd_list(mensaje);
  gint cuantos = 0;
  const gint* fds = lista != nullptr ? g_unix_fd_list_peek_fds(lista, &cuantos) : nullptr;
  return cuantos == 1 ? fds[0] : -1;
}

void atender(WebKitWebView* vista, WebKitUserMessage* mensaje) {
  detalle::Despacho* despacho = detalle::despacho_de(webkit_web_view_get_context(vista));
  GVariant* parametros = webkit_user_message_get_parameters(mensaje);
  if (despacho == nullptr || parametros == nullptr || !g_variant_is_of_type(parametros, G_VARIANT_TYPE("(sms)"))) {
    contestar(mensaje, false, como_json("the call is none of the command channel's"));
    return;
  }
  const char* ruta = nullptr;
  const char* origen = nullptr;
  g_variant_get(parametros, "(&sm&s)", &ruta, &origen);
  if (origen == nullptr) {
    contestar(mensaje, false, como_json("command requests must come from a page"));
    return;
  }

  const auto nombre = detalle::nombre_de_ruta(ruta);
  auto propio = std::make_shared<MensajeRef>(WEBKIT_USER_MESSAGE(g_object_ref(mensaje)));
  auto responder = detalle::crear_responder_con(
      [propio](bool exito, std::string json) {
        contestar(propio->get(), exito, json);
        propio->reset();
      },
      nombre.value_or(""), despacho->app);
  if (!nombre) {
    responder(
        RespuestaComando::rechazo("invalid command name in " + std::string(ESQUEMA_COMANDOS) + "://cascaron" + ruta));
    return;
  }

  Ventana* ventana = despacho->ventana_de(vista);
  std::optional<acl::Llamante> llamante;
  if (ventana != nullptr) {
    const char* uri = webkit_web_view_get_uri(vista);
    llamante = detalle::decidir_llamante(origen, uri != nullptr ? uri : "", ventana->etiqueta());
  }
  const auto& permisos = despacho->permisos;
  const bool conocido = permisos.permitidos.count(*nombre) != 0 || permisos.denegados.count(*nombre) != 0;
  if (conocido && (!llamante || !acl::comprobar(permisos, *nombre, *llamante))) {
    responder(RespuestaComando::rechazo(acl::texto_rechazo(*nombre)));
    return;
  }

  auto texto = detalle::leer_cuerpo_sellado(descriptor_de(mensaje), *nombre, TOPE_CUERPO);
  if (!texto) {
    responder(RespuestaComando::rechazo(texto.error()));
    return;
  }
  auto argumentos = detalle::argumentos_de_texto(std::move(texto).valor(), *nombre);
  if (!argumentos) {
    responder(RespuestaComando::rechazo(argumentos.error()));
    return;
  }
  detalle::entregar_llamada(*despacho,
                            {*nombre, std::move(argumentos).valor(), ventana, &despacho->app, std::move(responder)});
}

gboolean al_mensaje(WebKitWebView* vista, WebKitUserMessage* mensaje, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(mensaje), NOMBRE_MENSAJE) != 0) {
    return FALSE;
  }
  try {
    atender(vista, mensaje);
  } catch (const std::exception& error) {
    // Nothing may unwind into the engine; a responder answers the page from its destructor, and
    // a message nobody answered ends as unhandled in the page.
    std::cerr << "[cascaron] command call failed: " << error.what() << "\n";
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
