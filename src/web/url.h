// A URL after the WHATWG URL Standard: parsing with an optional base, the record's components,
// the Standard's getters, and application/x-www-form-urlencoded parsing and serialising.
// Plain value type; safe to use from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/resultado.h"

namespace web {

class Url {
 public:
  // Parses `entrada` (UTF-8) with the basic URL parser. Failures are short English sentences;
  // a relative input without a base gives "relative URL without a base".
  static base::Resultado<Url> analizar(std::string_view entrada, const Url* base = nullptr);
  static base::Resultado<Url> analizar(std::string_view entrada, std::string_view base);

  // The Standard's API getters, each exactly as URL.prototype defines it.
  const std::string& href() const { return serializado_; }
  std::string protocol() const;  // scheme + ":"
  std::string username() const;
  std::string password() const;
  std::string host() const;      // host and ":" port when there is a port
  std::string hostname() const;  // serialised host, "" when null
  std::string port() const;
  std::string pathname() const;
  std::string search() const;  // "" or "?" + query
  std::string hash() const;    // "" or "#" + fragment
  std::string origin() const;  // "null" for opaque origins

  // The record itself.
  const std::string& esquema() const { return esquema_; }  // lower case, no ":"
  // The serialised host, absent when the URL has no host (a domain in lower case, an IPv6
  // address in brackets, an empty host stays empty).
  const std::optional<std::string>& host_texto() const { return host_; }
  std::optional<std::uint16_t> puerto() const { return puerto_; }
  const std::optional<std::string>& consulta() const { return consulta_; }
  const std::optional<std::string>& fragmento() const { return fragmento_; }
  bool es_especial() const;

  // Sets the query to null: "?" and the query go, a fragment stays.
  void quitar_consulta();
  // Appends name=value to the query in application/x-www-form-urlencoded form, after an "&"
  // when the query is not empty; a query already there is kept byte for byte.
  void anadir_par(std::string_view nombre, std::string_view valor);

  bool operator==(const Url& otra) const { return serializado_ == otra.serializado_; }

 private:
  friend class AnalizadorUrl;
  void reserializar();

  std::string esquema_;
  std::string usuario_;
  std::string clave_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> puerto_;
  bool ruta_opaca_ = false;
  std::vector<std::string> ruta_;  // segments; one element holding the opaque path when opaque
  std::optional<std::string> consulta_;
  std::optional<std::string> fragmento_;
  std::string serializado_;
};

using ParesFormulario = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded: parsing into name/value pairs and serialising them
// (space as "+", ASCII alphanumerics and "*-._" kept, every other byte as %XX upper case).
ParesFormulario analizar_formulario(std::string_view entrada);
// Percent-decodes bytes; a "%" not followed by two hexadecimal digits stays as it is.
std::string decodificar_porcentajes(std::string_view texto);
std::string serializar_formulario(const ParesFormulario& pares);
std::string codificar_formulario(std::string_view texto);

// The Standard's domain to ASCII (UTS #46 through ICU); absent on failure.
std::optional<std::string> dominio_a_ascii(std::string_view dominio, bool estricto = false);

}  // namespace web
