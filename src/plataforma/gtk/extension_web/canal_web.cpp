// The web process's end of the command channel. The engine loads this module into each of its
// web processes. Into every document of every frame it puts one function, before any script of
// the document runs; the core page API takes it at once and removes it from the window. The
// function hands a call to the webview: the command's path and the document's origin as the
// engine holds it travel in the message, and the JSON text of the arguments in a sealed memory
// file whose descriptor goes with it, so that a body of many megabytes is copied into the file
// once and read by the UI process once, and no engine's request machinery ever holds it. The
// UI process decides each call by that origin alone, whichever frame made it.
//
// Events come the other way on the same footing: their payload's text in a sealed memory file,
// handed to the top-frame document's core page API without passing through a script's source.
//
// The function lives in the engine's C interface for scripts, not in its GObject one: only there
// can a page's string be written out as UTF-8 straight into memory of ours, where the GObject
// interface copies it first into memory of its own, tens of thousands of fresh pages for a saved
// file's text.
#include <JavaScriptCore/JavaScript.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

#include "archivo_sellado.h"
#include "navegacion_web.h"
#include "plataforma/gtk/privado/protocolo_canal.h"

namespace {

namespace protocolo = plataforma::gtk::protocolo_canal;

constexpr const char* NOMBRE_FUNCION = "__CASCARON_CANAL__";

// A world of our own, where no page script runs: the document's origin is read there, with the
// engine's own prototypes, whatever the page did to its own.
WebKitScriptWorld* mundo_propio = nullptr;

// The C interface's handle on a frame's script context. The engine keeps it for the GObject
// interface's sake alone and calls it deprecated, but it is the only way from a frame to its
// context there.
JSGlobalContextRef contexto_de(WebKitFrame* marco, WebKitScriptWorld* mundo) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return webkit_frame_get_javascript_context_for_script_world(marco, mundo);
#pragma GCC diagnostic pop
}

// The page's main frame. Deprecated for the same reason, and the only way to it here.
WebKitFrame* marco_principal(WebKitWebPage* pagina) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return webkit_web_page_get_main_frame(pagina);
#pragma GCC diagnostic pop
}

class TextoJs {
 public:
  explicit TextoJs(const char* utf8) : texto_(JSStringCreateWithUTF8CString(utf8)) {}
  explicit TextoJs(JSStringRef propio) : texto_(propio) {}
  TextoJs(const TextoJs&) = delete;
  TextoJs& operator=(const TextoJs&) = delete;
  ~TextoJs() {
    if (texto_ != nullptr) JSStringRelease(texto_);
  }
  JSStringRef get() const { return texto_; }

 private:
  JSStringRef texto_;
};

std::string utf8_de(JSStringRef texto) {
  std::string salida(JSStringGetMaximumUTF8CStringSize(texto), '\0');
  salida.resize(JSStringGetUTF8CString(texto, salida.data(), salida.size()) - 1);
  return salida;
}

void lanzar(JSContextRef contexto, const std::string& mensaje, JSValueRef* excepcion) {
  const TextoJs texto(mensaje.c_str());
  const JSValueRef argumento = JSValueMakeString(contexto, texto.get());
  *excepcion = JSObjectMakeError(contexto, 1, &argumento, nullptr);
}

// Where a function was made: the page and its main frame. A call counts only while the document
// that makes it is the one the frame shows: a document the frame has left (whose last callbacks
// may still run) would otherwise speak with the origin of whatever the frame shows now. A
// document brought back from the back-forward cache is the one shown again, and its calls count.
struct Documento {
  GWeakRef pagina;
  GWeakRef marco;
};

void soltar_documento(JSObjectRef funcion) {
  auto* documento = static_cast<Documento*>(JSObjectGetPrivate(funcion));
  g_weak_ref_clear(&documento->pagina);
  g_weak_ref_clear(&documento->marco);
  delete documento;
}

// One call waiting for the UI process's answer: the page's callback, kept from the collector
// together with its context until the answer has been handed to it.
struct Envio {
  JSGlobalContextRef contexto;
  JSObjectRef al_responder;
};

void responder(const Envio& envio, bool exito, const char* json) {
  const TextoJs texto(json);
  const JSValueRef argumentos[] = {JSValueMakeBoolean(envio.contexto, exito),
                                   JSValueMakeString(envio.contexto, texto.get())};
  // Our own callback; should it throw, the page's promise is the only thing it can affect.
  JSValueRef excepcion = nullptr;
  JSObjectCallAsFunction(envio.contexto, envio.al_responder, nullptr, 2, argumentos, &excepcion);
}

void al_contestar(GObject* pagina, GAsyncResult* resultado, gpointer datos) {
  auto* envio = static_cast<Envio*>(datos);
  g_autoptr(GError) error = nullptr;
  g_autoptr(WebKitUserMessage) respuesta =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(pagina), resultado, &error);
  GVariant* parametros = respuesta != nullptr ? webkit_user_message_get_parameters(respuesta) : nullptr;
  if (parametros != nullptr && g_variant_is_of_type(parametros, G_VARIANT_TYPE(protocolo::FORMATO_RESPUESTA))) {
    gboolean exito = FALSE;
    const char* json = nullptr;
    g_variant_get(parametros, "(b&s)", &exito, &json);
    responder(*envio, exito, json);
  } else {
    // The webview went away, or answered nothing we know: the page learns it as an error text.
    const std::string causa =
        std::string("the shell did not answer the call: ") + (error != nullptr ? error->message : "no answer");
    const TextoJs texto(causa.c_str());
    const TextoJs json(
        JSValueCreateJSONString(envio->contexto, JSValueMakeString(envio->contexto, texto.get()), 0, nullptr));
    responder(*envio, false, utf8_de(json.get()).c_str());
  }
  JSValueUnprotect(envio->contexto, envio->al_responder);
  JSGlobalContextRelease(envio->contexto);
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

// __CASCARON_CANAL__(ruta, cuerpo, alResponder): `ruta` is the command's path as the command
// scheme would carry it, `cuerpo` the JSON text of the arguments; alResponder(exito, json) gets
// the answer's JSON text, whether it resolves or rejects the page's promise.
JSValueRef llamar(JSContextRef contexto, JSObjectRef funcion, JSObjectRef, std::size_t cuantos,
                  const JSValueRef argumentos[], JSValueRef* excepcion) {
  if (cuantos != 3 || !JSValueIsString(contexto, argumentos[0]) || !JSValueIsString(contexto, argumentos[1]) ||
      !JSValueIsObject(contexto, argumentos[2]) ||
      !JSObjectIsFunction(contexto, JSValueToObject(contexto, argumentos[2], nullptr))) {
    lanzar(contexto, "expected a command path, a JSON text and a function", excepcion);
    return JSValueMakeUndefined(contexto);
  }
  auto* documento = static_cast<Documento*>(JSObjectGetPrivate(funcion));
  g_autoptr(WebKitWebPage) pagina = WEBKIT_WEB_PAGE(g_weak_ref_get(&documento->pagina));
  g_autoptr(WebKitFrame) marco = WEBKIT_FRAME(g_weak_ref_get(&documento->marco));
  const JSGlobalContextRef global = JSContextGetGlobalContext(contexto);
  if (pagina == nullptr || marco == nullptr || contexto_de(marco, webkit_script_world_get_default()) != global) {
    lanzar(contexto, "the document that made this call is no longer shown", excepcion);
    return JSValueMakeUndefined(contexto);
  }

  std::string error;
  int fd = -1;
  {
    const TextoJs cuerpo(JSValueToStringCopy(contexto, argumentos[1], nullptr));
    fd = plataforma::gtk::extension_web::archivo_sellado(cuerpo.get(), error);
  }
  if (fd < 0) {
    lanzar(contexto, "the call could not be handed to the shell: " + error, excepcion);
    return JSValueMakeUndefined(contexto);
  }
  const auto origen = origen_del_documento(marco);
  const TextoJs ruta(JSValueToStringCopy(contexto, argumentos[0], nullptr));
  const std::string texto_ruta = utf8_de(ruta.get());
  GUnixFDList* descriptores = g_unix_fd_list_new_from_array(&fd, 1);
  GVariant* parametros = g_variant_new(protocolo::FORMATO_LLAMADA, texto_ruta.c_str(), origen ? origen->c_str() : nullptr);
  WebKitUserMessage* mensaje = webkit_user_message_new_with_fd_list(protocolo::MENSAJE_LLAMADA, parametros, descriptores);
  g_object_unref(descriptores);

  auto* envio = new Envio{JSGlobalContextRetain(global), JSValueToObject(contexto, argumentos[2], nullptr)};
  JSValueProtect(envio->contexto, envio->al_responder);
  webkit_web_page_send_message_to_view(pagina, mensaje, nullptr, al_contestar, envio);
  return JSValueMakeUndefined(contexto);
}

JSClassRef clase_canal() {
  static const JSClassRef clase = [] {
    JSClassDefinition definicion = kJSClassDefinitionEmpty;
    definicion.className = "CanalCascaron";
    definicion.callAsFunction = llamar;
    definicion.finalize = soltar_documento;
    return JSClassCreate(&definicion);
  }();
  return clase;
}

void al_limpiar_ventana(WebKitScriptWorld* mundo, WebKitWebPage* pagina, WebKitFrame* marco, gpointer) {
  if (mundo != webkit_script_world_get_default()) return;
  auto* documento = new Documento{};
  g_weak_ref_init(&documento->pagina, pagina);
  g_weak_ref_init(&documento->marco, marco);
  const JSGlobalContextRef contexto = contexto_de(marco, mundo);
  const JSObjectRef funcion = JSObjectMake(contexto, clase_canal(), documento);
  // Deletable, so that the core page API can remove it; neither writable nor enumerable, so that
  // nothing that lists the window's properties in the meantime comes across it.
  const TextoJs nombre(NOMBRE_FUNCION);
  JSObjectSetProperty(contexto, JSContextGetGlobalObject(contexto), nombre.get(), funcion,
                      kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontEnum, nullptr);
}

// A mapping of an event's sealed payload, its text ending in the NUL byte that the sender put
// there; nothing when the descriptor is no such file.
class CargaEvento {
 public:
  explicit CargaEvento(int fd) {
    struct stat estado {};
    if (fd < 0 || ::fstat(fd, &estado) != 0 || !S_ISREG(estado.st_mode) || estado.st_size < 1) return;
    if ((::fcntl(fd, F_GET_SEALS) & protocolo::SELLOS) != protocolo::SELLOS) return;
    largo_ = static_cast<std::size_t>(estado.st_size);
    void* memoria = ::mmap(nullptr, largo_, PROT_READ, MAP_SHARED, fd, 0);
    if (memoria == MAP_FAILED) return;
    datos_ = static_cast<const char*>(memoria);
    if (datos_[largo_ - 1] != '\0') {
      ::munmap(const_cast<char*>(datos_), largo_);
      datos_ = nullptr;
    }
  }
  CargaEvento(const CargaEvento&) = delete;
  CargaEvento& operator=(const CargaEvento&) = delete;
  ~CargaEvento() {
    if (datos_ != nullptr) ::munmap(const_cast<char*>(datos_), largo_);
  }
  const char* texto() const { return datos_; }

 private:
  const char* datos_ = nullptr;
  std::size_t largo_ = 0;
};

// The core page API's delivery function of the page's top-frame document; nothing when that
// document has none (a document the API does not run in, or one still loading).
JSObjectRef entrega_del_documento(JSGlobalContextRef contexto) {
  const TextoJs nombre_api("__CASCARON__");
  const TextoJs nombre_entrega("__entregar");
  const JSValueRef api = JSObjectGetProperty(contexto, JSContextGetGlobalObject(contexto), nombre_api.get(), nullptr);
  if (api == nullptr || !JSValueIsObject(contexto, api)) return nullptr;
  const JSValueRef entrega =
      JSObjectGetProperty(contexto, JSValueToObject(contexto, api, nullptr), nombre_entrega.get(), nullptr);
  if (entrega == nullptr || !JSValueIsObject(contexto, entrega)) return nullptr;
  const JSObjectRef funcion = JSValueToObject(contexto, entrega, nullptr);
  return JSObjectIsFunction(contexto, funcion) ? funcion : nullptr;
}

void entregar_evento(WebKitWebPage* pagina, WebKitUserMessage* mensaje) {
  GVariant* parametros = webkit_user_message_get_parameters(mensaje);
  GUnixFDList* lista = webkit_user_message_get_fd_list(mensaje);
  if (parametros == nullptr || !g_variant_is_of_type(parametros, G_VARIANT_TYPE(protocolo::FORMATO_EVENTO)) ||
      lista == nullptr || g_unix_fd_list_get_length(lista) != 1) {
    return;
  }
  const char* evento = nullptr;
  g_variant_get(parametros, "(&s)", &evento);
  const int fd = g_unix_fd_list_get(lista, 0, nullptr);
  const CargaEvento carga(fd);
  if (fd >= 0) ::close(fd);
  if (carga.texto() == nullptr) return;

  const JSGlobalContextRef contexto = contexto_de(marco_principal(pagina), webkit_script_world_get_default());
  if (contexto == nullptr) return;
  const JSObjectRef entrega = entrega_del_documento(contexto);
  if (entrega == nullptr) return;
  const TextoJs texto_evento(evento);
  const TextoJs texto_carga(carga.texto());
  const JSValueRef argumentos[] = {JSValueMakeString(contexto, texto_evento.get()),
                                   JSValueMakeString(contexto, texto_carga.get())};
  // The page's handlers run inside; what they throw is theirs, and the API reports it itself.
  JSValueRef excepcion = nullptr;
  JSObjectCallAsFunction(contexto, entrega, nullptr, 2, argumentos, &excepcion);
}

gboolean al_mensaje_de_vista(WebKitWebPage* pagina, WebKitUserMessage* mensaje, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(mensaje), protocolo::MENSAJE_EVENTO) != 0) return FALSE;
  entregar_evento(pagina, mensaje);
  return TRUE;
}

void al_crear_pagina(WebKitWebExtension*, WebKitWebPage* pagina, gpointer) {
  g_signal_connect(pagina, "user-message-received", G_CALLBACK(al_mensaje_de_vista), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                                const GVariant* datos) {
  mundo_propio = webkit_script_world_new_with_name("morvela-origen");
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(al_limpiar_ventana), nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(al_crear_pagina), nullptr);
  plataforma::gtk::extension_web::iniciar_navegacion(extension, datos);
}
