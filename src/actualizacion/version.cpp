#include "actualizacion/version.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace morvela {

namespace {

// The code points with the Unicode White_Space property.
bool es_espacio_unicode(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

bool es_continuacion(unsigned char byte) { return (byte & 0xc0) == 0x80; }

// Decodes the well-formed UTF-8 sequence that fills `trozo` exactly; nothing for anything else,
// so that a broken byte at either end is kept rather than trimmed.
std::optional<char32_t> decodificar(std::string_view trozo) {
  if (trozo.empty()) return std::nullopt;
  const auto primero = static_cast<unsigned char>(trozo[0]);
  std::size_t largo = 0;
  char32_t valor = 0;
  if (primero < 0x80) {
    largo = 1;
    valor = primero;
  } else if (primero >= 0xc2 && primero <= 0xdf) {
    largo = 2;
    valor = primero & 0x1f;
  } else if (primero >= 0xe0 && primero <= 0xef) {
    largo = 3;
    valor = primero & 0x0f;
  } else if (primero >= 0xf0 && primero <= 0xf4) {
    largo = 4;
    valor = primero & 0x07;
  } else {
    return std::nullopt;
  }
  if (trozo.size() != largo) return std::nullopt;
  for (std::size_t i = 1; i < largo; ++i) {
    const auto byte = static_cast<unsigned char>(trozo[i]);
    if (!es_continuacion(byte)) return std::nullopt;
    valor = (valor << 6) | (byte & 0x3f);
  }
  static constexpr char32_t minimo[] = {0, 0, 0x80, 0x800, 0x10000};
  if (valor < minimo[largo] || valor > 0x10ffff || (valor >= 0xd800 && valor <= 0xdfff)) return std::nullopt;
  return valor;
}

std::size_t largo_secuencia(unsigned char primero) {
  if (primero >= 0xf0) return 4;
  if (primero >= 0xe0) return 3;
  if (primero >= 0xc0) return 2;
  return 1;
}

std::string_view recortar_espacios(std::string_view texto) {
  while (!texto.empty()) {
    const std::size_t largo = std::min(largo_secuencia(static_cast<unsigned char>(texto[0])), texto.size());
    const auto c = decodificar(texto.substr(0, largo));
    if (!c || !es_espacio_unicode(*c)) break;
    texto.remove_prefix(largo);
  }
  while (!texto.empty()) {
    std::size_t inicio = texto.size() - 1;
    while (inicio > 0 && texto.size() - inicio < 4 && es_continuacion(static_cast<unsigned char>(texto[inicio]))) {
      --inicio;
    }
    const auto c = decodificar(texto.substr(inicio));
    if (!c || !es_espacio_unicode(*c)) break;
    texto.remove_suffix(texto.size() - inicio);
  }
  return texto;
}

std::optional<std::uint64_t> numero_de_pieza(std::string_view pieza) {
  if (pieza.size() > 1 && pieza.front() == '+') pieza.remove_prefix(1);
  if (pieza.empty() || !std::all_of(pieza.begin(), pieza.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t valor = 0;
  const auto [fin, error] = std::from_chars(pieza.data(), pieza.data() + pieza.size(), valor);
  if (error != std::errc{} || fin != pieza.data() + pieza.size()) return std::nullopt;
  return valor;
}

}  // namespace

ListaVersion partes_version(std::string_view texto) {
  texto = recortar_espacios(texto);
  while (!texto.empty() && texto.front() == 'v') texto.remove_prefix(1);

  ListaVersion lista;
  while (true) {
    const std::size_t corte = texto.find_first_of(".-");
    if (const auto numero = numero_de_pieza(texto.substr(0, corte))) lista.push_back(*numero);
    if (corte == std::string_view::npos) break;
    texto.remove_prefix(corte + 1);
  }
  return lista;
}

std::strong_ordering comparar_versiones(const ListaVersion& a, const ListaVersion& b) { return a <=> b; }

}  // namespace morvela
