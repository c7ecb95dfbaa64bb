// Page commands and events on WebKitGTK: every call arrives over the command channel (canal.h),
// decided by the calling document's origin as the engine holds it; events reach the pages the
// same way. Main thread only, except the responders handed to the command handler.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "plataforma/acl.h"
#include "plataforma/aplicacion.h"

namespace plataforma::gtk {

using VentanaDe = std::function<Ventana*(WebKitWebView*)>;

// Keeps with the web context what its pages' calls need once they are decided: the table, the
// handler, the application and `ventana_de`, which finds the window that holds a webview
// (nullptr when none does). Once, before any webview exists; the table and the application must
// outlive the context.
void registrar_llamadas(WebKitWebContext* contexto_web, const acl::Tabla& permisos, ManejadorComandos manejador,
                        Aplicacion& app, VentanaDe ventana_de);

// An event's payload as JSON text in a memory file that nobody can change once it is made,
// written straight from the value: a payload of many megabytes costs this process no text of
// its own, and one file serves every webview it goes to. Text that is not UTF-8 comes out
// replaced. Without a file (`fd() < 0`), `error()` says why.
class CargaEvento {
 public:
  explicit CargaEvento(const nlohmann::json& carga);
  CargaEvento(const CargaEvento&) = delete;
  CargaEvento& operator=(const CargaEvento&) = delete;
  ~CargaEvento();

  int fd() const { return fd_; }
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

// Hands the event to the handlers that the top-frame document of `vista` registered for it. The
// page parses the payload's text; it is never run as code.
void entregar_evento(WebKitWebView* vista, const std::string& evento, const CargaEvento& carga);

// What the transport's own files share, and the command channel with them.
namespace detalle {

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
// Pure: any channel that carries page calls decides through it.
DecisionPuerta decidir_puerta(const acl::Tabla& permisos, const char* origen, std::string_view ruta,
                              const std::optional<std::string>& ventana, const std::optional<Url>& vista);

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
  std::optional<Url> vista_;
  std::optional<std::string> ventana_;
  std::map<std::pair<std::string, std::string>, DecisionPuerta, std::less<>> decididas_;
};

// What a call needs once a gate has let it through. Made by registrar_llamadas and kept with the
// web context for as long as the context lives.
struct Despacho {
  const acl::Tabla& permisos;
  ManejadorComandos manejador;
  Aplicacion& app;
  VentanaDe ventana_de;
};

// The context's Despacho; nullptr when registrar_llamadas did not run for it.
Despacho* despacho_de(WebKitWebContext* contexto_web);

// Hands a call that its gate let through to the layer's facilities or to the command handler;
// a name that none of them takes is answered "not found".
void entregar_llamada(const Despacho& despacho, PeticionComando llamada);

// The caller of a command, decided from the engine's origin alone: a local page when it is the
// local origin; otherwise a remote document, by the webview's current address when that address
// has the same origin, else by the origin followed by "/". Nothing when the origin is not a
// serialised one (an opaque "null" among them), which no grant can cover.
std::optional<acl::Llamante> decidir_llamante(std::string_view origen, const std::optional<Url>& vista,
                                              const std::string& etiqueta);

// The command name from the call's path ("/" + the name percent-encoded); nothing when the
// path holds no name or an escape that does not decode to UTF-8 text.
std::optional<std::string> nombre_de_ruta(std::string_view ruta);

// A one-shot responder: `terminar` runs once, on the main thread, with whether the answer
// resolves the page's promise (true) or rejects it, and the answer as JSON text, whichever thread
// answers; dropped unused, it answers with an error so that no page waits forever.
std::function<void(RespuestaComando)> crear_responder(std::function<void(bool, std::string)> terminar,
                                                      std::string comando, Aplicacion& app);

// An answer's JSON text, whichever channel carries it; text that is not UTF-8 comes out replaced.
std::string como_json(const nlohmann::ordered_json& valor);

// "invalid args for command `" + comando + "`: " + causa, as every body error reads.
std::string argumento_invalido(const std::string& comando, const std::string& causa);

// The JSON arguments in a body's whole text: an object when the text is empty; a rejection text
// when it is not JSON text or is nested too deep.
Resultado<nlohmann::json> argumentos_de_texto(std::string texto, const std::string& comando);

// The layer's facilities. Each settles the request through its responder and returns true, or
// returns false when the name is none of its commands.
bool atender_eventos(PeticionComando& peticion, const VentanaDe& ventana_de);
bool atender_dialogo(PeticionComando& peticion);

}  // namespace detalle

}  // namespace plataforma::gtk
