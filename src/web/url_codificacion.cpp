// Percent-encoding and percent-decoding for the URL parser and the form codec.
#include <array>
#include <cstdint>

#include "web/url_interno.h"

namespace web::url_interno {
namespace {

// One bit per set for each byte. The sets do not simply nest (the fragment set holds "`" and the
// query set does not; the path set leaves out the special-query set's "'"), so each is spelt out
// from the one the Standard builds it on.
constexpr std::uint8_t bit(Conjunto conjunto) {
  return static_cast<std::uint8_t>(1u << static_cast<unsigned>(conjunto));
}

constexpr bool contiene(std::string_view bytes, int b) {
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) == b) return true;
  }
  return false;
}

constexpr std::array<std::uint8_t, 256> hacer_tabla() {
  std::array<std::uint8_t, 256> tabla{};
  for (int b = 0; b < 256; ++b) {
    const bool c0 = b < 0x20 || b > 0x7E;
    const bool consulta = c0 || contiene(" \"#<>", b);
    const bool ruta = consulta || contiene("?^`{}", b);
    const bool info_usuario = ruta || contiene("/:;=@[\\]|", b);
    const bool componente = info_usuario || contiene("$%&+,", b);
    std::uint8_t t = 0;
    if (c0) t |= bit(Conjunto::control_c0);
    if (c0 || contiene(" \"<>`", b)) t |= bit(Conjunto::fragmento);
    if (consulta) t |= bit(Conjunto::consulta);
    if (consulta || b == '\'') t |= bit(Conjunto::consulta_especial);
    if (ruta) t |= bit(Conjunto::ruta);
    if (info_usuario) t |= bit(Conjunto::info_usuario);
    if (componente) t |= bit(Conjunto::componente);
    if (componente || contiene("!'()~", b)) t |= bit(Conjunto::formulario);
    tabla[b] = t;
  }
  return tabla;
}

constexpr auto tabla_conjuntos = hacer_tabla();

}  // namespace

bool en_conjunto(unsigned char byte, Conjunto conjunto) {
  return (tabla_conjuntos[byte] & bit(conjunto)) != 0;
}

void anadir_codificado(std::string& destino, std::string_view texto, Conjunto conjunto) {
  for (char c : texto) anadir_codificado(destino, static_cast<unsigned char>(c), conjunto);
}


bool es_alfa(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool es_digito(unsigned char c) { return c >= '0' && c <= '9'; }
int valor_hex(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool es_hex(unsigned char c) { return valor_hex(c) >= 0; }
unsigned char minuscula(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

}  // namespace web::url_interno

namespace web {

std::string decodificar_porcentajes(std::string_view texto) {
  std::string salida;
  salida.reserve(texto.size());
  for (std::size_t i = 0; i < texto.size(); ++i) {
    const auto c = static_cast<unsigned char>(texto[i]);
    if (c == '%' && i + 2 < texto.size()) {
      const int alto = url_interno::valor_hex(static_cast<unsigned char>(texto[i + 1]));
      const int bajo = url_interno::valor_hex(static_cast<unsigned char>(texto[i + 2]));
      if (alto >= 0 && bajo >= 0) {
        salida.push_back(static_cast<char>(alto * 16 + bajo));
        i += 2;
        continue;
      }
    }
    salida.push_back(static_cast<char>(c));
  }
  return salida;
}

}  // namespace web
