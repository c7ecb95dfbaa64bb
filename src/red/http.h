// The shell's HTTPS client over libcurl. A client is made for each use and is used by one
// thread at a time; requests block their calling thread (never call them on the main thread).
// A Respuesta owns its connection and belongs to the thread that sent the request.
// Defaults that no caller changes: redirects up to 10 in a row (to http or https, unless the
// client keeps to https alone), a proxy only from the standard variables (HTTP_PROXY,
// HTTPS_PROXY, ALL_PROXY, NO_PROXY, also in lower case), server certificates checked against the
// compiled-in roots alone, and "Accept: */*".
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/bufer.h"
#include "base/resultado.h"

namespace red {

// The schemes a request may take, on its first hop and on every redirect after it.
enum class Esquemas { HttpYHttps, SoloHttps };

struct OpcionesCliente {
  // One deadline for the whole request: connection, TLS, redirects, status and headers, and
  // the body when it is read.
  std::chrono::milliseconds tiempo_total{30000};
  std::optional<std::string> agente_usuario;  // no User-Agent header at all when unset
  // With SoloHttps, a redirect to anything but https fails the request rather than leaving TLS.
  Esquemas esquemas = Esquemas::HttpYHttps;
};

// A request prepared but not sent. It may already carry an error (an unusable address), which
// sending then reports.
struct Peticion {
  std::string url;
  std::vector<std::pair<std::string, std::string>> cabeceras;
  std::optional<std::string> error;
};

// The request with "Cache-Control: no-cache" added, so that no cache on the way answers for the
// server. A request that already failed to be prepared keeps its error and nothing else changes.
Peticion cabecera_sin_cache(Peticion peticion);

class Respuesta {
 public:
  Respuesta(Respuesta&&) noexcept;
  Respuesta& operator=(Respuesta&&) noexcept;
  ~Respuesta();  // drops the connection; an unread body is never read

  int estado() const;
  // The address that gave the final answer, after every redirect.
  const std::string& url_final() const;
  // For a 4xx or 5xx status: a sentence naming the status and the address, such as
  // "HTTP status client error (404 Not Found) for url (https://host/x)". Empty for any other
  // status.
  std::string texto_error_estado() const;
  // Reads the whole body within what is left of the deadline, into one buffer that is reserved
  // from Content-Length where the server gives one. With `maximo`, a body longer than that fails
  // as soon as it is known to be: from its Content-Length before any of it is read, or at the
  // piece that would pass it. A body is read once; a second call fails.
  base::Resultado<base::Bufer> leer_cuerpo(std::optional<std::size_t> maximo = std::nullopt);

  struct Impl;
  explicit Respuesta(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

class Cliente {
 public:
  // Fails for a deadline that is not positive, a User-Agent that could not be sent as one
  // header line, or an HTTP library that cannot start.
  static base::Resultado<Cliente> crear(OpcionesCliente opciones);

  // Prepares a GET; an address that is not an absolute URL of a scheme the client takes leaves
  // its error in the request.
  Peticion get(std::string url) const;
  // Sends and waits for the final answer's status and headers; the body stays unread. Any
  // answer that arrives is a Respuesta, whatever its status.
  base::Resultado<Respuesta> enviar(const Peticion& peticion) const;

  const OpcionesCliente& opciones() const { return opciones_; }

 private:
  explicit Cliente(OpcionesCliente opciones) : opciones_(std::move(opciones)) {}
  OpcionesCliente opciones_;
};

}  // namespace red
