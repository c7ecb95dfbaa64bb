// A page's call, from the moment a backend has it to its answer: the gate that decides it by the
// calling document's origin and the permission table before any byte of its body is read, the
// one-shot responder, the answer's JSON, the argument errors, and the hand-over to the layer's
// facilities or the shell's command handler. What every backend would do alike lives here; a
// backend turns its engine's message into one `Llamada` and hands it to `atender`.
// Main thread, except the responders, which any thread may call.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/resultado.h"
#include "plataforma/acl.h"
#include "plataforma/aplicacion.h"

namespace plataforma::llamadas {

// Past this many bytes a command's body is refused unread. A saved file is the largest thing a
// page sends; a gigabyte of it is far more than any real one.
inline constexpr std::size_t TOPE_CUERPO = std::size_t{1} << 30;

// What the gate decided about one call, before any byte of its body is read.
struct DecisionPuerta {
  enum class Tipo {
    Cerrada,    // no document's call: answered with `texto` alone
    Rechazada,  // a page's call that goes no further: its promise is rejected with `texto`
    Admitida,   // a call the table lets through to `nombre`
  };
  Tipo tipo = Tipo::Cerrada;
  std::string texto;
  std::string nombre;
};

// The gate, in this order: the engine's origin of the calling document; the command name from
// the call's path; the caller against the table. A name the table does not know is "not found"
// and a caller it refuses "not allowed", both decided here, so that such a call is answered
// without its body being read at all. `origen` is nullptr when the document's origin could not
// be read; `ventana` is the label of the window that holds the calling webview, nothing when
// none does; `vista` is that webview's current address, parsed (nothing when it does not parse).
// Pure.
DecisionPuerta decidir_puerta(const acl::Tabla& permisos, const char* origen, std::string_view ruta,
                              const std::optional<std::string>& ventana, const std::optional<web::Url>& vista);

// The gate's decisions for the calls of one webview, kept for as long as it shows one address:
// its address is parsed once for each change, and each (origin, path) decided once, so that a
// call costs the same however long the address and however often a frame asks for what it may
// not have. Main thread only.
class PuertaVista {
 public:
  // The webview's address changed; the next call reads it again.
  void olvidar() { vigente_ = false; }

  DecisionPuerta decidir(const acl::Tabla& permisos, const char* origen, std::string_view ruta,
                         const std::optional<std::string>& ventana, const char* uri_vista);

 private:
  // More than any page has origins and commands: past it, all are let go and decided again.
  static constexpr std::size_t MAXIMO = 256;

  bool vigente_ = false;
  std::optional<web::Url> vista_;
  std::optional<std::string> ventana_;
  std::map<std::pair<std::string, std::string>, DecisionPuerta, std::less<>> decididas_;
};

// The caller of a command, decided from the engine's origin alone: a local page when it is the
// local origin; otherwise a remote document, by the webview's current address when that address
// has the same origin, else by the origin followed by "/". Nothing when the origin is not a
// serialised one (an opaque "null" among them), which no grant can cover.
std::optional<acl::Llamante> decidir_llamante(std::string_view origen, const std::optional<web::Url>& vista,
                                              const std::string& etiqueta);

// The command name from the call's path ("/" + the name percent-encoded); nothing when the
// path holds no name, or an escape that is not one or does not decode to UTF-8 text without NUL.
std::optional<std::string> nombre_de_ruta(std::string_view ruta);

// A one-shot responder: `terminar` runs once, on the main thread, with whether the answer
// resolves the page's promise (true) or rejects it, and the answer as JSON text, whichever thread
// answers; dropped unused, it answers with an error so that no page waits forever.
std::function<void(RespuestaComando)> crear_responder(std::function<void(bool, std::string)> terminar,
                                                      std::string comando, Aplicacion& app);

// An answer's JSON text; text that is not UTF-8 comes out replaced.
std::string como_json(const nlohmann::ordered_json& valor);

// "invalid args for command `" + comando + "`: " + causa, as every body error reads.
std::string argumento_invalido(const std::string& comando, const std::string& causa);

// What an admitted call needs: the table it was decided by, the shell's handler and the
// application.
struct Despacho {
  const acl::Tabla& permisos;
  ManejadorComandos manejador;
  Aplicacion& app;
};

// A call's arguments, and the body's memory, where long texts of them may still lie: it goes
// with the call for as long as the call lives.
struct Argumentos {
  nlohmann::json valor;
  std::shared_ptr<const void> memoria;
};

// One call as the backend hands it over.
struct Llamada {
  const char* origen = nullptr;  // the engine's origin of the calling document; nullptr: unreadable
  std::string_view ruta;         // "/" + the command's name percent-encoded
  Ventana* ventana = nullptr;    // the window that holds the calling webview, if any
  const char* uri_vista = nullptr;  // that webview's current address
  // The arguments, read from the body only once the gate has admitted the call.
  std::function<base::Resultado<Argumentos>(const std::string& comando)> argumentos;
  // The answer, once, on the main thread: whether it resolves the page's promise, and its JSON.
  std::function<void(bool, std::string)> contestar;
};

// Decides the call through `puerta` (the calling webview's), reads its arguments if admitted and
// hands it on; every call is answered exactly once, whatever happens.
void atender(const Despacho& despacho, PuertaVista& puerta, Llamada llamada);

// Hands an admitted call to the layer's facilities or to the command handler; a name that none
// of them takes is answered "not found".
void entregar_llamada(const Despacho& despacho, PeticionComando llamada);

// The layer's facilities (facilidades.h names their commands). Each settles the request through
// its responder and returns true, or returns false when the name is none of its commands.
bool atender_eventos(PeticionComando& peticion);
bool atender_dialogo(PeticionComando& peticion);

}  // namespace plataforma::llamadas
