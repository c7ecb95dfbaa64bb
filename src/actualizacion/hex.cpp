/*
 * Turns a 32-byte digest into lowercase hex and compares it with a hex text written in either
 * case.
 */
#include "actualizacion/hex.h"

#include <algorithm>

namespace morvela {

namespace {

bool es_digito_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char en_minuscula(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// An empty text passes, as no character fails.
bool es_hex(std::string_view texto) { return std::all_of(texto.begin(), texto.end(), es_digito_hex); }

std::string texto_hex(const base::Resumen256& resumen) {
  static constexpr char digitos[] = "0123456789abcdef";
  std::string texto;
  texto.reserve(resumen.size() * 2);
  for (std::uint8_t byte : resumen) {
    // High nibble first: byte 0x3f gives "3f".
    texto.push_back(digitos[byte >> 4]);
    texto.push_back(digitos[byte & 0x0f]);
  }
  return texto;
}

bool mismo_resumen(const base::Resumen256& resumen, std::string_view texto) {
  // Sizes are compared first so std::equal never reads past texto; only texto's side is lowered,
  // since propio is already lowercase, so "AB" matches byte 0xab.
  const std::string propio = texto_hex(resumen);
  return texto.size() == propio.size() &&
         std::equal(propio.begin(), propio.end(), texto.begin(), [](char a, char b) { return a == en_minuscula(b); });
}

}  // namespace morvela
