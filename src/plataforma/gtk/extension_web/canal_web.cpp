// The web process's end of the command channel. The engine loads this module into each of its
// web processes. Into every document of a page's main frame it puts one function, before any
// script of the document runs; the core page API takes it at once and removes it from the
// window. The function hands a call to the webview: the command's path and the document's origin
// as the engine holds it travel in the message, and the JSON text of the arguments in a sealed
// memory file whose descriptor goes with it, so that a body of many megabytes is copied into
// the file once and read by the UI process once, and no engine's request machinery ever holds it.
//
// Frames other than the main frame, and workers, get nothing: they reach the shell, if at all,
// only over the command scheme, whose gate decides them by the Origin header as before.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

namespace {

constexpr const char* NOMBRE_FUNCION = "__CASCARON_CANAL__";
constexpr const char* NOMBRE_MENSAJE = "morvela-canal";

// A world of our own, where no page script runs: the document's origin is read there, with the
// engine's own prototypes, whatever the page did to its own.
WebKitScriptWorld* mundo_propio = nullptr;

// Where a function was made: the page and its main frame. A call counts only while the document
// that makes it is the one the frame shows: a document the frame has left (whose last callbacks
// may still run) would otherwise speak with the origin of whatever the frame shows now. A
// document brought back from the back-forward cache is the one shown again, and its calls count.
struct Documento {
  GWeakRef pagina;
  GWeakRef marco;
};

void soltar_documento(gpointer datos) {
  auto* documento = static_cast<Documento*>(datos);
  g_weak_ref_clear(&documento->pagina);
  g_weak_ref_clear(&documento->marco);
  delete documento;
}

// One call waiting for the UI process's answer.
struct Envio {
  JSCValue* al_responder;
};

void responder(JSCValue* al_responder, bool exito, const char* json) {
  g_autoptr(JSCValue) nada =
      jsc_value_function_call(al_responder, G_TYPE_BOOLEAN, exito, G_TYPE_STRING, json, G_TYPE_NONE);
  // Our own callback; should it throw, the page's promise is the only thing it can affect.
  jsc_context_clear_exception(jsc_value_get_context(al_responder));
}

void al_contestar(GObject* pagina, GAsyncResult* resultado, gpointer datos) {
  auto* envio = static_cast<Envio*>(datos);
  g_autoptr(GError) error = nullptr;
  g_autoptr(WebKitUserMessage) respuesta =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(pagina), resultado, &error);
  GVariant* parametros = respuesta != nullptr ? webkit_user_message_get_parameters(respuesta) : nullptr;
  if (parametros != nullptr && g_variant_is_of_type(parametros, G_VARIANT_TYPE("(bs)"))) {
    gboolean exito = FALSE;
    const char* json = nullptr;
    g_variant_get(parametros, "(b&s)", &exito, &json);
    responder(envio->al_responder, exito, json);
  } else {
    // The webview went away, or answered nothing we know: the page learns it as an error text.
    const std::string texto =
        std::string("the shell did not answer the call: ") + (error != nullptr ? error->message : "no answer");
    g_autoptr(JSCValue) valor = jsc_value_new_string(jsc_value_get_context(envio->al_responder), texto.c_str());
    g_autofree char* json = jsc_value_to_json(valor, 0);
    responder(envio->al_responder, false, json);
  }
  g_object_unref(envio->al_responder);
  delete envio;
}

std::optional<std::string> origen_del_documento(WebKitFrame* marco) {
  g_autoptr(JSCContext) contexto = webkit_frame_get_js_context_for_script_world(marco, mundo_propio);
  g_autoptr(JSCValue) origen = jsc_context_evaluate(contexto, "self.origin", -1);
  if (jsc_context_get_exception(contexto) != nullptr) {
    jsc_context_clear_exception(contexto);
    return std::nullopt;
  }
  if (!jsc_value_is_string(origen)) return std::nullopt;
  g_autofree char* texto = jsc_value_to_string(origen);
  return std::string(texto);
}

// The arguments' text in a memory file that nobody can change any more once it is handed over.
int archivo_sellado(JSCValue* cuerpo, std::string& error) {
  g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(cuerpo);
  gsize largo = 0;
  const auto* datos = static_cast<const char*>(g_bytes_get_data(bytes, &largo));
  const int fd = ::memfd_create("morvela-canal", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  while (largo > 0) {
    const ssize_t escritos = ::write(fd, datos, largo);
    if (escritos < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      ::close(fd);
      return -1;
    }
    datos += escritos;
    largo -= static_cast<gsize>(escritos);
  }
  if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    error = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

// __CASCARON_CANAL__(ruta, cuerpo, alResponder): `ruta` is the command's path as the command
// scheme would carry it, `cuerpo` the JSON text of the arguments; alResponder(exito, json) gets
// the answer's JSON text, whether it resolves or rejects the page's promise.
void llamar(JSCValue* ruta, JSCValue* cuerpo, JSCValue* al_responder, gpointer datos) {
  JSCContext* contexto = jsc_context_get_current();
  if (!jsc_value_is_string(ruta) || !jsc_value_is_string(cuerpo) || !jsc_value_is_function(al_responder)) {
    jsc_context_throw_with_name(contexto, "TypeError", "expected a command path, a JSON text and a function");
    return;
  }
  auto* documento = static_cast<Documento*>(datos);
  g_autoptr(WebKitWebPage) pagina = WEBKIT_WEB_PAGE(g_weak_ref_get(&documento->pagina));
  g_autoptr(WebKitFrame) marco = WEBKIT_FRAME(g_weak_ref_get(&documento->marco));
  g_autoptr(JSCContext) mostrado = marco != nullptr ? webkit_frame_get_js_context(marco) : nullptr;
  if (pagina == nullptr || mostrado != contexto) {
    jsc_context_throw(contexto, "the document that made this call is no longer shown");
    return;
  }

  std::string error;
  const int fd = archivo_sellado(cuerpo, error);
  if (fd < 0) {
    jsc_context_throw_printf(contexto, "the call could not be handed to the shell: %s", error.c_str());
    return;
  }
  const auto origen = origen_del_documento(marco);
  g_autofree char* texto_ruta = jsc_value_to_string(ruta);
  GUnixFDList* descriptores = g_unix_fd_list_new_from_array(&fd, 1);
  GVariant* parametros = g_variant_new("(sms)", texto_ruta, origen ? origen->c_str() : nullptr);
  WebKitUserMessage* mensaje = webkit_user_message_new_with_fd_list(NOMBRE_MENSAJE, parametros, descriptores);
  g_object_unref(descriptores);
  auto* envio = new Envio{JSC_VALUE(g_object_ref(al_responder))};
  webkit_web_page_send_message_to_view(pagina, mensaje, nullptr, al_contestar, envio);
}

void al_limpiar_ventana(WebKitScriptWorld* mundo, WebKitWebPage* pagina, WebKitFrame* marco, gpointer) {
  if (mundo != webkit_script_world_get_default() || !webkit_frame_is_main_frame(marco)) return;
  auto* documento = new Documento{};
  g_weak_ref_init(&documento->pagina, pagina);
  g_weak_ref_init(&documento->marco, marco);
  g_autoptr(JSCContext) contexto = webkit_frame_get_js_context_for_script_world(marco, mundo);
  g_autoptr(JSCValue) funcion =
      jsc_value_new_function(contexto, NOMBRE_FUNCION, G_CALLBACK(llamar), documento, soltar_documento, G_TYPE_NONE, 3,
                             JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  // Configurable, so that the core page API can remove it; not enumerable, so that nothing that
  // lists the window's properties in the meantime comes across it.
  g_autoptr(JSCValue) ventana = jsc_context_get_global_object(contexto);
  jsc_value_object_define_property_data(ventana, NOMBRE_FUNCION, JSC_VALUE_PROPERTY_CONFIGURABLE, funcion);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  mundo_propio = webkit_script_world_new_with_name("morvela-origen");
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(al_limpiar_ventana), nullptr);
}
