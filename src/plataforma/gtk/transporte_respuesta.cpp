// Answering a command call: once, on the main thread, whoever answers and from wherever.
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include <libsoup/soup.h>

#include "privado/transporte.h"

namespace plataforma::gtk::detalle {

std::string como_json(const nlohmann::ordered_json& valor) {
  // Text that is not UTF-8 (a path, say) must not turn an answer into an exception.
  return valor.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

struct DesrefObjeto {
  void operator()(gpointer objeto) const { g_object_unref(objeto); }
};
using PeticionRef = std::unique_ptr<WebKitURISchemeRequest, DesrefObjeto>;

constexpr unsigned ESTADO_EXITO = 200;
constexpr unsigned ESTADO_RECHAZO = 400;

void terminar(WebKitURISchemeRequest* peticion, unsigned estado, std::string cuerpo, const char* origen) {
  // The body moves into the stream as it is: answers can be large, so no copy is made.
  auto* propio = new std::string(std::move(cuerpo));
  GBytes* bytes = g_bytes_new_with_free_func(
      propio->data(), propio->size(), [](gpointer texto) { delete static_cast<std::string*>(texto); }, propio);
  const auto largo = static_cast<gint64>(g_bytes_get_size(bytes));
  g_autoptr(GInputStream) flujo = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  g_autoptr(WebKitURISchemeResponse) respuesta = webkit_uri_scheme_response_new(flujo, largo);
  webkit_uri_scheme_response_set_status(respuesta, estado, nullptr);
  // The media type goes into the headers themselves: once headers are set on the response, the
  // engine no longer shows the type that set_content_type gave.
  SoupMessageHeaders* cabeceras = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(cabeceras, "Content-Type", "application/json; charset=utf-8");
  soup_message_headers_append(cabeceras, "Cache-Control", "no-store");
  if (origen != nullptr) {
    soup_message_headers_append(cabeceras, "Access-Control-Allow-Origin", origen);
  }
  webkit_uri_scheme_response_set_http_headers(respuesta, cabeceras);
  webkit_uri_scheme_request_finish_with_response(peticion, respuesta);
}

// One call waiting for its answer; shared by every copy of the responder.
class Pendiente {
 public:
  using Terminar = std::function<void(bool, std::string)>;

  Pendiente(Terminar terminar, std::string comando, Aplicacion& app)
      : terminar_(std::move(terminar)), comando_(std::move(comando)), app_(app) {}

  Pendiente(const Pendiente&) = delete;
  Pendiente& operator=(const Pendiente&) = delete;

  // The last copy of the responder went away: a handler that forgot to answer must not leave
  // the page's promise pending for ever.
  ~Pendiente() { responder(RespuestaComando::rechazo("Command " + comando_ + " ended without an answer")); }

  void responder(RespuestaComando respuesta) {
    Terminar terminar;
    {
      std::lock_guard bloqueo(mutex_);
      terminar = std::move(terminar_);
      terminar_ = nullptr;
    }
    if (!terminar) {
      return;  // answered already: a call is finished once
    }
    auto terminar_ahora = [terminar = std::move(terminar), respuesta = std::move(respuesta)] {
      terminar(respuesta.ok, como_json(respuesta.ok ? respuesta.valor : nlohmann::ordered_json(respuesta.error)));
    };
    if (app_.es_hilo_principal()) {
      terminar_ahora();
      return;
    }
    app_.en_hilo_principal(std::move(terminar_ahora));
  }

 private:
  std::mutex mutex_;
  Terminar terminar_;
  const std::string comando_;
  Aplicacion& app_;
};

}  // namespace

std::function<void(RespuestaComando)> crear_responder_con(std::function<void(bool, std::string)> terminar,
                                                          std::string comando, Aplicacion& app) {
  auto pendiente = std::make_shared<Pendiente>(std::move(terminar), std::move(comando), app);
  return [pendiente](RespuestaComando respuesta) { pendiente->responder(std::move(respuesta)); };
}

std::function<void(RespuestaComando)> crear_responder(WebKitURISchemeRequest* peticion, std::string origen,
                                                      std::string comando, Aplicacion& app) {
  // The request is held until the answer finishes it, on the main thread, where it is let go.
  auto propia = std::make_shared<PeticionRef>(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(peticion)));
  return crear_responder_con(
      [propia, origen = std::move(origen)](bool exito, std::string cuerpo) {
        terminar(propia->get(), exito ? ESTADO_EXITO : ESTADO_RECHAZO, std::move(cuerpo), origen.c_str());
        propia->reset();
      },
      std::move(comando), app);
}

void rechazar_en_puerta(WebKitURISchemeRequest* peticion, unsigned estado, std::string_view texto) {
  terminar(peticion, estado, como_json(std::string(texto)), nullptr);
}

}  // namespace plataforma::gtk::detalle
