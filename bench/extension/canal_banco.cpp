// The web process's end of the benchmark's extension channel, for bench_canales: a function in the
// page's world of every top-frame document that writes the argument text into a memory file,
// hands the file's descriptor to the UI process with a user message, and calls back with the
// UI's answer. The text arrives as a string, or as the bytes of a typed array.
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

namespace {

struct Envio {
  JSCValue* retorno;
  gint64 entrada;
  gint64 copiado;
};

bool escribir_todo(int fd, const char* datos, std::size_t largo) {
  while (largo > 0) {
    const ssize_t escritos = ::write(fd, datos, largo);
    if (escritos < 0) return false;
    datos += escritos;
    largo -= static_cast<std::size_t>(escritos);
  }
  return true;
}

void al_responder(GObject* pagina, GAsyncResult* resultado, gpointer datos) {
  auto* envio = static_cast<Envio*>(datos);
  g_autoptr(GError) error = nullptr;
  g_autoptr(WebKitUserMessage) respuesta =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(pagina), resultado, &error);
  std::string json = "{\"error\":\"no answer\"}";
  if (respuesta != nullptr) json = g_variant_get_string(webkit_user_message_get_parameters(respuesta), nullptr);
  // The web process's own moments go in front of the UI's.
  json.insert(1,
              "\"entrada\":" + std::to_string(envio->entrada) + ",\"copiado\":" + std::to_string(envio->copiado) + ",");
  g_autoptr(JSCValue) nada = jsc_value_function_call(envio->retorno, G_TYPE_STRING, json.c_str(), G_TYPE_NONE);
  g_object_unref(envio->retorno);
  delete envio;
}

void enviar(JSCValue* texto, JSCValue* retorno, gpointer datos) {
  auto* pagina = static_cast<WebKitWebPage*>(datos);
  auto* envio = new Envio{JSC_VALUE(g_object_ref(retorno)), g_get_real_time(), 0};
  const int fd = ::memfd_create("morvela-banco", MFD_CLOEXEC);
  if (fd >= 0 && jsc_value_is_typed_array(texto)) {
    gsize largo = 0;
    const auto* bytes = static_cast<const char*>(jsc_value_typed_array_get_data(texto, &largo));
    escribir_todo(fd, bytes, largo);
  } else if (fd >= 0) {
    g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(texto);
    gsize largo = 0;
    const auto* utf8 = static_cast<const char*>(g_bytes_get_data(bytes, &largo));
    escribir_todo(fd, utf8, largo);
  }
  envio->copiado = g_get_real_time();
  GUnixFDList* lista = g_unix_fd_list_new_from_array(&fd, 1);
  WebKitUserMessage* mensaje = webkit_user_message_new_with_fd_list("morvela-banco", nullptr, lista);
  g_object_unref(lista);
  webkit_web_page_send_message_to_view(pagina, mensaje, nullptr, al_responder, envio);
}

void al_limpiar_ventana(WebKitScriptWorld* mundo, WebKitWebPage* pagina, WebKitFrame* marco, gpointer) {
  if (!webkit_frame_is_main_frame(marco)) return;
  g_autoptr(JSCContext) contexto = webkit_frame_get_js_context_for_script_world(marco, mundo);
  g_autoptr(JSCValue) funcion = jsc_value_new_function(contexto, "__bancoCanal", G_CALLBACK(enviar), pagina, nullptr,
                                                       G_TYPE_NONE, 2, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  jsc_context_set_value(contexto, "__bancoCanal", funcion);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(al_limpiar_ventana), nullptr);
}
