// Page commands and events on WebKitGTK: commands travel as fetch() POSTs to the command scheme,
// decided by the engine's Origin header; events reach the pages through evaluate_javascript.
// Main thread only, except the responders handed to the command handler.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "plataforma/acl.h"
#include "plataforma/aplicacion.h"

namespace plataforma::gtk {

using VentanaDe = std::function<Ventana*(WebKitWebView*)>;

// Registers the command scheme on the web context; once, before any webview exists. The table
// and the application must outlive the context.
// `ventana_de` finds the window that holds a webview (nullptr when none does).
void registrar_transporte(WebKitWebContext* contexto_web, const acl::Tabla& permisos, ManejadorComandos manejador,
                          Aplicacion& app, VentanaDe ventana_de);

// Hands the event to the handlers that the top-frame document of `vista` registered for it.
// `carga_json` is JSON text; the page parses it, it is never run as code.
void entregar_evento(WebKitWebView* vista, const std::string& evento, const std::string& carga_json);

// What the transport's own files share, and the command channel with them.
namespace detalle {

// Past this many bytes a command's body is refused unread. A saved file is the largest thing a
// page sends; a gigabyte of it is far more than any real one.
inline constexpr std::size_t TOPE_CUERPO = std::size_t{1} << 30;

// What the gate decided about one command request, before any byte of its body is read.
struct DecisionPuerta {
  enum class Tipo {
    Cerrada,    // no page's call: answered with `estado` and `texto`, and no CORS header
    Rechazada,  // a page's call that goes no further: its promise is rejected with `texto`
    Admitida,   // a call the table lets through to `nombre`, made by `llamante`
  };
  Tipo tipo = Tipo::Cerrada;
  unsigned estado = 0;
  std::string texto;
  std::string nombre;
  acl::Llamante llamante;
};

// The gate, in this order: the method and the engine's Origin; the command name from the
// request's path; the caller against the table. A name the table does not know is "not found"
// and a caller it refuses "not allowed", both decided here, so that such a request is answered
// without its body being read at all. `ventana` is the label of the window that holds the
// calling webview, nothing when none does; `uri_vista` is that webview's current address.
// Pure: any channel that carries page calls decides through it.
DecisionPuerta decidir_puerta(const acl::Tabla& permisos, std::string_view metodo, const char* origen,
                              std::string_view uri_peticion, std::string_view ruta,
                              const std::optional<std::string>& ventana, std::string_view uri_vista);

// What a call needs once a gate has let it through, whichever channel carried it. Made by
// registrar_transporte and kept with the web context for as long as the context lives.
struct Despacho {
  const acl::Tabla& permisos;
  ManejadorComandos manejador;
  Aplicacion& app;
  VentanaDe ventana_de;
};

// The context's Despacho; nullptr when registrar_transporte did not run for it.
Despacho* despacho_de(WebKitWebContext* contexto_web);

// Hands a call that its gate let through to the layer's facilities or to the command handler;
// a name that none of them takes is answered "not found".
void entregar_llamada(const Despacho& despacho, PeticionComando llamada);

// The caller of a command, decided from the engine's Origin header alone: a local page when it
// is the local origin; otherwise a remote document, by the webview's current address when that
// address has the same origin, else by the origin followed by "/". Nothing when the header is
// not a serialised origin (an opaque "null" among them), which no grant can cover.
std::optional<acl::Llamante> decidir_llamante(std::string_view origen, std::string_view uri_vista,
                                              const std::string& etiqueta);

// The command name from the request's path ("/" + the name percent-encoded); nothing when the
// path holds no name or an escape that does not decode to UTF-8 text.
std::optional<std::string> nombre_de_ruta(std::string_view ruta);

// A one-shot responder that finishes `peticion` with the answer on the main thread, whichever
// thread calls it; dropped unused, it answers with an error so that no page waits forever.
std::function<void(RespuestaComando)> crear_responder(WebKitURISchemeRequest* peticion, std::string origen,
                                                      std::string comando, Aplicacion& app);

// The same responder for any channel: `terminar` runs once, on the main thread, with whether the
// answer resolves the page's promise (true) or rejects it, and the answer as JSON text.
std::function<void(RespuestaComando)> crear_responder_con(std::function<void(bool, std::string)> terminar,
                                                          std::string comando, Aplicacion& app);

// Finishes a request that never reached a command: no CORS header, since no origin was accepted.
void rechazar_en_puerta(WebKitURISchemeRequest* peticion, unsigned estado, std::string_view texto);

// An answer's JSON text, whichever channel carries it; text that is not UTF-8 comes out replaced.
std::string como_json(const nlohmann::ordered_json& valor);

// "invalid args for command `" + comando + "`: " + causa, as every body error reads.
std::string argumento_invalido(const std::string& comando, const std::string& causa);

// Reads a whole body of at most `tope` bytes; a longer one is refused once its first byte past
// the cap arrives, and the rest of it is never read. The texts are the argument errors' own.
Resultado<std::string> leer_cuerpo(GInputStream* cuerpo, const std::string& comando, std::size_t tope);

// The request's JSON arguments: an object when it carries no body type; a rejection text when
// its body is not sent as a string, cannot be read, is longer than TOPE_CUERPO, is not JSON text
// or is nested too deep.
Resultado<nlohmann::json> leer_argumentos(WebKitURISchemeRequest* peticion, const std::string& comando);

// The arguments in a body's whole text, as leer_argumentos takes them once the body is read.
Resultado<nlohmann::json> argumentos_de_texto(std::string texto, const std::string& comando);

// The layer's facilities. Each settles the request through its responder and returns true, or
// returns false when the name is none of its commands.
bool atender_eventos(PeticionComando& peticion, const VentanaDe& ventana_de);
bool atender_dialogo(PeticionComando& peticion);

}  // namespace detalle

}  // namespace plataforma::gtk
