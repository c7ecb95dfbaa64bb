// Answering a command request: once, on the main thread, whoever answers and from wherever.
#include <memory>
#include <mutex>

#include <libsoup/soup.h>

#include "privado/transporte.h"

namespace plataforma::gtk::detalle {

namespace {

struct DesrefObjeto {
  void operator()(gpointer objeto) const { g_object_unref(objeto); }
};
using PeticionRef = std::unique_ptr<WebKitURISchemeRequest, DesrefObjeto>;

constexpr unsigned ESTADO_EXITO = 200;
constexpr unsigned ESTADO_RECHAZO = 400;

std::string como_json(const nlohmann::ordered_json& valor) {
  // Text that is not UTF-8 (a path, say) must not turn an answer into an exception.
  return valor.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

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

// What one answer carries to the main thread.
struct Cierre {
  PeticionRef peticion;
  std::string origen;
  RespuestaComando respuesta;

  void terminar_ahora() {
    if (respuesta.ok) {
      terminar(peticion.get(), ESTADO_EXITO, como_json(respuesta.valor), origen.c_str());
    } else {
      terminar(peticion.get(), ESTADO_RECHAZO, como_json(respuesta.error), origen.c_str());
    }
  }
};

// One request waiting for its answer; shared by every copy of the responder.
class Pendiente {
 public:
  Pendiente(WebKitURISchemeRequest* peticion, std::string origen, std::string comando, Aplicacion& app)
      : peticion_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(peticion))),
        origen_(std::move(origen)),
        comando_(std::move(comando)),
        app_(app) {}

  Pendiente(const Pendiente&) = delete;
  Pendiente& operator=(const Pendiente&) = delete;

  // The last copy of the responder went away: a handler that forgot to answer must not leave
  // the page's promise pending for ever.
  ~Pendiente() { responder(RespuestaComando::rechazo("Command " + comando_ + " ended without an answer")); }

  void responder(RespuestaComando respuesta) {
    PeticionRef peticion;
    {
      std::lock_guard bloqueo(mutex_);
      peticion = std::move(peticion_);
    }
    if (!peticion) {
      return;  // answered already: a request is finished once
    }
    auto cierre = std::make_shared<Cierre>(Cierre{std::move(peticion), origen_, std::move(respuesta)});
    if (app_.es_hilo_principal()) {
      cierre->terminar_ahora();
      return;
    }
    app_.en_hilo_principal([cierre] { cierre->terminar_ahora(); });
  }

 private:
  std::mutex mutex_;
  PeticionRef peticion_;
  const std::string origen_;
  const std::string comando_;
  Aplicacion& app_;
};

}  // namespace

std::function<void(RespuestaComando)> crear_responder(WebKitURISchemeRequest* peticion, std::string origen,
                                                      std::string comando, Aplicacion& app) {
  auto pendiente = std::make_shared<Pendiente>(peticion, std::move(origen), std::move(comando), app);
  return [pendiente](RespuestaComando respuesta) { pendiente->responder(std::move(respuesta)); };
}

void rechazar_en_puerta(WebKitURISchemeRequest* peticion, unsigned estado, std::string_view texto) {
  terminar(peticion, estado, como_json(std::string(texto)), nullptr);
}

}  // namespace plataforma::gtk::detalle
