// Answering a command call: once, on the main thread, whoever answers and from wherever.
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "plataforma/llamadas.h"

namespace plataforma::llamadas {

std::string como_json(const nlohmann::ordered_json& valor) {
  // Text that is not UTF-8 (a path, say) must not turn an answer into an exception.
  return valor.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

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

std::function<void(RespuestaComando)> crear_responder(std::function<void(bool, std::string)> terminar,
                                                      std::string comando, Aplicacion& app) {
  auto pendiente = std::make_shared<Pendiente>(std::move(terminar), std::move(comando), app);
  return [pendiente](RespuestaComando respuesta) { pendiente->responder(std::move(respuesta)); };
}

}  // namespace plataforma::llamadas
