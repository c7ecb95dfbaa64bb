// Pieces the URL parser, the host parser and the form codec share: the percent-encode sets and
// percent-encoding and decoding. Ill-formed UTF-8 is repaired with base's texto_valido. Pure
// functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/resultado.h"
#include "web/url.h"

namespace web {

// ftp, file, http, https, ws and wss.
bool es_esquema_especial(std::string_view esquema);
std::optional<std::uint16_t> puerto_por_defecto(std::string_view esquema);

}  // namespace web

namespace web::url_interno {

// The percent-encode sets, each a superset of the one before it.
enum class Conjunto : unsigned char {
  control_c0,
  fragmento,
  consulta,
  consulta_especial,
  ruta,
  info_usuario,
  componente,
  formulario,
};

bool en_conjunto(unsigned char byte, Conjunto conjunto);

// Appends `byte` to `destino`, as "%XX" when the set holds it. Every byte of a multi-byte UTF-8
// sequence is at least 0x80, and every set holds those, so working byte by byte gives exactly the
// Standard's "UTF-8 percent-encode" of each code point.
inline void anadir_codificado(std::string& destino, unsigned char byte, Conjunto conjunto) {
  if (!en_conjunto(byte, conjunto)) {
    destino.push_back(static_cast<char>(byte));
    return;
  }
  static constexpr char hex[] = "0123456789ABCDEF";
  destino.push_back('%');
  destino.push_back(hex[byte >> 4]);
  destino.push_back(hex[byte & 0x0F]);
}

void anadir_codificado(std::string& destino, std::string_view texto, Conjunto conjunto);

// Declared with the public interface in url.h.
using web::decodificar_porcentajes;

bool es_alfa(unsigned char c);
bool es_digito(unsigned char c);
bool es_hex(unsigned char c);
int valor_hex(unsigned char c);  // -1 for a byte that is not a hexadecimal digit
unsigned char minuscula(unsigned char c);

// The host parser: the serialised host (IPv6 in brackets), or why it is not one. `opaco` is true
// for URLs of a non-special scheme.
base::Resultado<std::string> analizar_host(std::string_view entrada, bool opaco);

}  // namespace web::url_interno
