// The UI process's end of each candidate channel for a large command body, for the benchmarks
// bench/canal_*.py: a custom scheme read by the command transport's own body reader (the scheme
// as it is, whatever the body's form), a script message handler with a reply registered for an
// isolated world that only a top-frame script of ours enters, and the user messages of a web
// process extension that hands the body over as a memory file's descriptor.
//
// Each end takes the argument text into memory, parses it as the transport does and answers, as
// JSON, the moments on the real-time clock (microseconds) at which the call arrived (`llegada`),
// its text was in memory (`en_memoria`) and its value was ready (`listo`), and the length of the
// `base64` argument it found.
//
//     bench_canales URL CARPETA_DE_LA_EXTENSION
#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "base/json_argumentos.h"
#include "privado/confianza_pruebas.h"
#include "privado/transporte.h"
#include "respuesta_esquema.h"

namespace {

constexpr const char* MUNDO = "morvela-banco";
constexpr const char* ESQUEMA = "morvela-banco";

std::string medida(gint64 llegada, gint64 en_memoria, gint64 listo, const nlohmann::json* argumentos) {
  std::size_t largo = 0;
  if (argumentos != nullptr && argumentos->is_object() && argumentos->contains("base64") &&
      (*argumentos)["base64"].is_string()) {
    largo = (*argumentos)["base64"].get_ref<const std::string&>().size();
  }
  return "{\"llegada\":" + std::to_string(llegada) + ",\"en_memoria\":" + std::to_string(en_memoria) +
         ",\"listo\":" + std::to_string(listo) + ",\"largo\":" + std::to_string(largo) + "}";
}

std::string medida_de_texto(gint64 llegada, std::string texto) {
  const gint64 en_memoria = g_get_real_time();
  auto argumentos = plataforma::analizar_json_argumentos(std::move(texto));
  const gint64 listo = g_get_real_time();
  return medida(llegada, en_memoria, listo, argumentos ? &argumentos.valor() : nullptr);
}

// The argument text of a body in another form than a string, which the transport no longer
// reads: the engine's stream of it through the transport's piece reader, then its parser.
plataforma::Resultado<nlohmann::json> argumentos_de_bytes(WebKitURISchemeRequest* peticion) {
  namespace detalle = plataforma::gtk::detalle;
  g_autoptr(GInputStream) cuerpo = webkit_uri_scheme_request_get_http_body(peticion);
  if (cuerpo == nullptr) return plataforma::fallo("no body");
  auto texto = detalle::leer_cuerpo(cuerpo, "guardar_archivo", detalle::TOPE_CUERPO);
  if (!texto) return plataforma::fallo(texto.error());
  return detalle::argumentos_de_texto(std::move(texto).valor(), "guardar_archivo");
}

// The scheme: the transport's reader takes a string body and parses it in one step; "/bytes"
// takes encoded bytes the same way.
void al_pedir(WebKitURISchemeRequest* peticion, gpointer) {
  const gint64 llegada = g_get_real_time();
  SoupMessageHeaders* cabeceras = webkit_uri_scheme_request_get_http_headers(peticion);
  const char* origen = cabeceras != nullptr ? soup_message_headers_get_one(cabeceras, "Origin") : nullptr;
  const bool bytes = g_strcmp0(webkit_uri_scheme_request_get_path(peticion), "/bytes") == 0;
  auto argumentos = bytes ? argumentos_de_bytes(peticion)
                          : plataforma::gtk::detalle::leer_argumentos(peticion, "guardar_archivo");
  const gint64 listo = g_get_real_time();
  responder_json(peticion, medida(llegada, listo, listo, argumentos ? &argumentos.valor() : nullptr), origen);
}

// The isolated world's handler: the message is [origin, command path, JSON text].
gboolean al_mensaje(WebKitUserContentManager*, JSCValue* valor, WebKitScriptMessageReply* respuesta, gpointer) {
  const gint64 llegada = g_get_real_time();
  g_autoptr(JSCValue) cuerpo = jsc_value_object_get_property_at_index(valor, 2);
  g_autofree char* texto = jsc_value_to_string(cuerpo);
  const std::string json = medida_de_texto(llegada, texto);
  g_autoptr(JSCValue) salida = jsc_value_new_string(jsc_value_get_context(valor), json.c_str());
  webkit_script_message_reply_return_value(respuesta, salida);
  return TRUE;
}

// The extension's user message: the body is the memory file whose descriptor came with it.
gboolean al_mensaje_extension(WebKitWebView*, WebKitUserMessage* mensaje, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(mensaje), "morvela-banco") != 0) return FALSE;
  const gint64 llegada = g_get_real_time();
  std::string texto;
  GUnixFDList* lista = webkit_user_message_get_fd_list(mensaje);
  const int fd = lista != nullptr && g_unix_fd_list_get_length(lista) == 1 ? g_unix_fd_list_get(lista, 0, nullptr) : -1;
  struct stat estado {};
  if (fd >= 0 && ::fstat(fd, &estado) == 0) {
    texto.resize(static_cast<std::size_t>(estado.st_size));
    std::size_t hecho = 0;
    while (hecho < texto.size()) {
      const ssize_t leidos = ::pread(fd, texto.data() + hecho, texto.size() - hecho, static_cast<off_t>(hecho));
      if (leidos <= 0) break;
      hecho += static_cast<std::size_t>(leidos);
    }
    texto.resize(hecho);
  }
  if (fd >= 0) ::close(fd);
  const std::string json = medida_de_texto(llegada, std::move(texto));
  webkit_user_message_send_reply(mensaje, webkit_user_message_new("morvela-banco", g_variant_new_string(json.c_str())));
  return TRUE;
}

// What the isolated world runs in each top-frame document: a request from the page's world comes
// as a DOM event whose detail is the JSON text, and the answer goes back the same way. The origin
// is the document's own as this world reads it, out of the page's reach.
constexpr const char* GUION_MUNDO = R"((function () {
  const manejador = window.webkit.messageHandlers.banco;
  document.addEventListener("morvela-banco:enviar", (evento) => {
    const entrada = Date.now();
    manejador.postMessage([self.origin, "/guardar_archivo", evento.detail]).then((respuesta) => {
      const medida = JSON.parse(respuesta);
      medida.entrada = entrada * 1000;
      document.dispatchEvent(new CustomEvent("morvela-banco:respuesta", { detail: JSON.stringify(medida) }));
    });
  });
})();)";

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 3) {
    std::cerr << "usage: bench_canales URL CARPETA_DE_LA_EXTENSION\n";
    return EXIT_FAILURE;
  }
  static const std::string carpeta = argv[2];
  WebKitWebContext* contexto = webkit_web_context_new();
  // As in the shell: the web process in its sandbox, which must be told of the extension's folder.
  webkit_web_context_set_sandbox_enabled(contexto, TRUE);
  webkit_web_context_add_path_to_sandbox(contexto, carpeta.c_str(), TRUE);
  webkit_web_context_set_web_extensions_directory(contexto, carpeta.c_str());
  webkit_web_context_register_uri_scheme(contexto, ESQUEMA, al_pedir, nullptr, nullptr);
  WebKitSecurityManager* seguridad = webkit_web_context_get_security_manager(contexto);
  webkit_security_manager_register_uri_scheme_as_secure(seguridad, ESQUEMA);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(seguridad, ESQUEMA);

  WebKitUserContentManager* contenido = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(contenido, "banco", MUNDO);
  g_signal_connect(contenido, "script-message-with-reply-received::banco", G_CALLBACK(al_mensaje), nullptr);
  WebKitUserScript* script =
      webkit_user_script_new_for_world(GUION_MUNDO, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, MUNDO, nullptr, nullptr);
  webkit_user_content_manager_add_script(contenido, script);
  webkit_user_script_unref(script);

  auto* vista = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexto, "user-content-manager", contenido, nullptr));
  g_signal_connect(vista, "user-message-received", G_CALLBACK(al_mensaje_extension), nullptr);
  plataforma::gtk::confiar_en_raices_de_prueba(vista);
  GtkWidget* ventana = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(ventana), 800, 600);
  gtk_container_add(GTK_CONTAINER(ventana), GTK_WIDGET(vista));
  gtk_widget_show_all(ventana);
  webkit_web_view_load_uri(vista, argv[1]);
  gtk_main();
  return EXIT_SUCCESS;
}
