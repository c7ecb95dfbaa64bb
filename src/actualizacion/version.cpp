/*
 * Turns a version text into its numeric pieces and orders two such lists; partes_version feeds
 * comparar_versiones, which compares them element by element.
 */
#include "actualizacion/version.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "base/texto.h"

namespace morvela {

namespace {

std::optional<std::uint64_t> numero_de_pieza(std::string_view pieza) {
  // A lone "+" is kept, so it fails the digit test below.
  if (pieza.size() > 1 && pieza.front() == '+') pieza.remove_prefix(1);
  if (pieza.empty() || !std::all_of(pieza.begin(), pieza.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t valor = 0;
  const auto [fin, error] = std::from_chars(pieza.data(), pieza.data() + pieza.size(), valor);
  // Digits alone can still overflow: from_chars reports "18446744073709551616" as out of range.
  if (error != std::errc{} || fin != pieza.data() + pieza.size()) return std::nullopt;
  return valor;
}

}  // namespace

ListaVersion partes_version(std::string_view texto) {
  texto = base::recortar_blancos(texto);
  while (!texto.empty() && texto.front() == 'v') texto.remove_prefix(1);

  ListaVersion lista;
  while (true) {
    // For "v1.2-rc3" the pieces are "1", "2" and "rc3", giving {1, 2}.
    const std::size_t corte = texto.find_first_of(".-");
    if (const auto numero = numero_de_pieza(texto.substr(0, corte))) lista.push_back(*numero);
    if (corte == std::string_view::npos) break;
    texto.remove_prefix(corte + 1);
  }
  return lista;
}

std::strong_ordering comparar_versiones(const ListaVersion& a, const ListaVersion& b) { return a <=> b; }

}  // namespace morvela
