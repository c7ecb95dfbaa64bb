// The host parser: IPv6 and IPv4 addresses, opaque hosts, and domains through UTS #46.
#include <array>
#include <cstdint>
#include <vector>

#include "base/texto.h"
#include "web/url.h"
#include "web/url_interno.h"

namespace web {
namespace {

using url_interno::es_digito;
using url_interno::es_hex;

// Bytes that end an opaque host outright; es_prohibido_en_dominio adds more for domains. '%' is
// not among them, so escapes in an opaque host stay as written.
bool es_prohibido_en_host(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool es_prohibido_en_dominio(unsigned char c) {
  // Applied to the output of dominio_a_ascii, so a '%' or control byte that only appeared after
  // percent-decoding is still refused.
  return es_prohibido_en_host(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// Any value above 2^32 fails every later check alike, so long digit strings saturate there instead
// of overflowing.
constexpr std::uint64_t saturado = std::uint64_t{1} << 33;

// The IPv4 number parser; absent on failure.
std::optional<std::uint64_t> numero_ipv4(std::string_view parte) {
  // "0x" or "0X" selects hexadecimal and a leading '0' before more digits selects octal: "0x7f" is
  // 127, "017" is 15, and "09" fails. A bare "0x" leaves nothing and reads as 0. The cap at 2^33
  // after each digit keeps the next multiplication by at most 16 far inside 64 bits.
  if (parte.empty()) return std::nullopt;
  int base = 10;
  if (parte.size() >= 2 && parte[0] == '0' && (parte[1] == 'x' || parte[1] == 'X')) {
    parte.remove_prefix(2);
    base = 16;
  } else if (parte.size() >= 2 && parte[0] == '0') {
    parte.remove_prefix(1);
    base = 8;
  }
  std::uint64_t valor = 0;
  for (char c : parte) {
    const int d = url_interno::valor_hex(static_cast<unsigned char>(c));
    if (d < 0 || d >= base) return std::nullopt;
    valor = valor * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    if (valor > saturado) valor = saturado;
  }
  return valor;
}

std::vector<std::string_view> partir_en_puntos(std::string_view texto) {
  std::vector<std::string_view> partes;
  std::size_t inicio = 0;
  while (true) {
    const auto punto = texto.find('.', inicio);
    if (punto == std::string_view::npos) {
      partes.push_back(texto.substr(inicio));
      return partes;
    }
    partes.push_back(texto.substr(inicio, punto - inicio));
    inicio = punto + 1;
  }
}

bool termina_en_numero(std::string_view dominio) {
  auto partes = partir_en_puntos(dominio);
  // One trailing empty part is the root label and is dropped; an empty input yields no number.
  if (partes.back().empty()) {
    if (partes.size() == 1) return false;
    partes.pop_back();
  }
  const auto ultima = partes.back();
  bool solo_digitos = !ultima.empty();
  for (char c : ultima) solo_digitos = solo_digitos && es_digito(static_cast<unsigned char>(c));
  // The all-digits test catches what numero_ipv4 rejects, such as "09", so that host goes to
  // analizar_ipv4 and fails there instead of passing as a domain.
  return solo_digitos || numero_ipv4(ultima).has_value();
}

base::Resultado<std::string> analizar_ipv4(std::string_view entrada) {
  auto partes = partir_en_puntos(entrada);
  if (partes.back().empty() && partes.size() > 1) partes.pop_back();
  if (partes.size() > 4) return base::fallo("IPv4 address with more than four parts");
  std::vector<std::uint64_t> numeros;
  for (auto parte : partes) {
    auto n = numero_ipv4(parte);
    if (!n) return base::fallo("IPv4 address with a part that is not a number");
    numeros.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numeros.size(); ++i) {
    if (numeros[i] > 255) return base::fallo("IPv4 address part out of range");
  }
  const auto ultimo = numeros.back();
  if (ultimo >= (std::uint64_t{1} << (8 * (5 - numeros.size())))) {
    return base::fallo("IPv4 address out of range");
  }
  std::uint64_t direccion = ultimo;
  for (std::size_t i = 0; i + 1 < numeros.size(); ++i) direccion += numeros[i] << (8 * (3 - i));
  std::string texto;
  for (int i = 3; i >= 0; --i) {
    texto += std::to_string((direccion >> (8 * i)) & 0xFF);
    if (i > 0) texto.push_back('.');
  }
  return texto;
}

base::Resultado<std::array<std::uint16_t, 8>> piezas_ipv6(std::string_view e) {
  std::array<std::uint16_t, 8> piezas{};
  std::size_t indice = 0;
  std::optional<std::size_t> comprimida;
  std::size_t p = 0;
  auto c = [&](std::size_t i) -> int { return i < e.size() ? static_cast<unsigned char>(e[i]) : -1; };
  const auto invalida = base::fallo("invalid IPv6 address");
  if (c(p) == ':') {
    if (c(p + 1) != ':') return invalida;
    p += 2;
    // The gap itself takes up one piece index, so comprimida is where the pieces written after it
    // begin; they are moved to the end below.
    comprimida = ++indice;
  }
  while (c(p) != -1) {
    if (indice == 8) return invalida;
    // A colon where a piece should start means the previous ':' was the first half of "::"; a
    // second gap fails.
    if (c(p) == ':') {
      if (comprimida) return invalida;
      ++p;
      comprimida = ++indice;
      continue;
    }
    unsigned valor = 0, largo = 0;
    while (largo < 4 && c(p) != -1 && es_hex(static_cast<unsigned char>(c(p)))) {
      valor = valor * 16 + static_cast<unsigned>(url_interno::valor_hex(static_cast<unsigned char>(c(p))));
      ++p;
      ++largo;
    }
    // A '.' after hex digits means the tail is dotted IPv4: the same digits are re-read as
    // decimal, and two free pieces must remain for it.
    if (c(p) == '.') {
      if (largo == 0) return invalida;
      p -= largo;
      if (indice > 6) return invalida;
      int numeros_vistos = 0;
      while (c(p) != -1) {
        int valor_ipv4 = -1;
        if (numeros_vistos > 0) {
          if (c(p) == '.' && numeros_vistos < 4) {
            ++p;
          } else {
            return invalida;
          }
        }
        if (c(p) == -1 || !es_digito(static_cast<unsigned char>(c(p)))) return invalida;
        while (c(p) != -1 && es_digito(static_cast<unsigned char>(c(p)))) {
          const int numero = c(p) - '0';
          if (valor_ipv4 == -1) {
            valor_ipv4 = numero;
          } else if (valor_ipv4 == 0) {
            return invalida;
          } else {
            valor_ipv4 = valor_ipv4 * 10 + numero;
          }
          if (valor_ipv4 > 255) return invalida;
          ++p;
        }
        piezas[indice] = static_cast<std::uint16_t>(piezas[indice] * 0x100 + valor_ipv4);
        ++numeros_vistos;
        // Every two numbers fill one 16-bit piece, the first number as its high byte.
        if (numeros_vistos == 2 || numeros_vistos == 4) ++indice;
      }
      if (numeros_vistos != 4) return invalida;
      break;
    }
    if (c(p) == ':') {
      ++p;
      // A ':' at the very end, as in "1:", fails; "1::" passes because the next ':' opens the gap.
      if (c(p) == -1) return invalida;
    } else if (c(p) != -1) {
      return invalida;
    }
    piezas[indice] = static_cast<std::uint16_t>(valor);
    ++indice;
  }
  if (comprimida) {
    // For "1::2" the parse writes 1 at index 0 and 2 at index 2, with comprimida 2 and indice 3;
    // one swap moves 2 to index 7, leaving zeros between.
    auto intercambios = indice - *comprimida;
    indice = 7;
    while (indice != 0 && intercambios > 0) {
      std::swap(piezas[indice], piezas[*comprimida + intercambios - 1]);
      --indice;
      --intercambios;
    }
  } else if (indice != 8) {
    return invalida;
  }
  return piezas;
}

std::string serializar_ipv6(const std::array<std::uint16_t, 8>& piezas) {
  // The first longest run of two or more zero pieces is the one that gets compressed.
  std::size_t mejor_inicio = 8, mejor_largo = 1;
  for (std::size_t i = 0; i < 8;) {
    if (piezas[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && piezas[j] == 0) ++j;
    if (j - i > mejor_largo) {
      mejor_inicio = i;
      mejor_largo = j - i;
    }
    i = j;
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string texto = "[";
  bool ignorar_ceros = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignorar_ceros && piezas[i] == 0) continue;
    ignorar_ceros = false;
    if (i == mejor_inicio) {
      // Mid-address only ":" is added, since the piece before already wrote its own; a run
      // reaching the end gives "[1::]". For 2001:db8:0:0:1:0:0:1 the first run wins:
      // "[2001:db8::1:0:0:1]".
      texto += i == 0 ? "::" : ":";
      ignorar_ceros = true;
      continue;
    }
    bool empezado = false;
    for (int d = 3; d >= 0; --d) {
      const unsigned cifra = (piezas[i] >> (4 * d)) & 0xF;
      if (cifra != 0 || empezado || d == 0) {
        texto.push_back(hex[cifra]);
        empezado = true;
      }
    }
    if (i != 7) texto.push_back(':');
  }
  texto.push_back(']');
  return texto;
}

base::Resultado<std::string> analizar_host_opaco(std::string_view entrada) {
  for (char c : entrada) {
    if (es_prohibido_en_host(static_cast<unsigned char>(c))) {
      return base::fallo("forbidden code point in the host");
    }
  }
  std::string salida;
  salida.reserve(entrada.size());
  // Bytes of 0x80 and above, DEL and the C0 controls not already refused are escaped; existing
  // "%XX" sequences pass through unchanged.
  url_interno::anadir_codificado(salida, entrada, url_interno::Conjunto::control_c0);
  return salida;
}

}  // namespace

namespace url_interno {

base::Resultado<std::string> analizar_host(std::string_view entrada, bool opaco) {
  if (!entrada.empty() && entrada.front() == '[') {
    if (entrada.back() != ']' || entrada.size() < 2) return base::fallo("IPv6 address without a closing bracket");
    auto piezas = piezas_ipv6(entrada.substr(1, entrada.size() - 2));
    if (!piezas) return base::fallo(piezas.error());
    return serializar_ipv6(piezas.valor());
  }
  if (opaco) return analizar_host_opaco(entrada);
  // Domains are percent-decoded and repaired into valid UTF-8 before the UTS #46 mapping.
  const auto dominio = base::texto_valido(decodificar_porcentajes(entrada));
  auto ascii = dominio_a_ascii(dominio);
  if (!ascii) return base::fallo("invalid domain name");
  for (char c : *ascii) {
    if (es_prohibido_en_dominio(static_cast<unsigned char>(c))) {
      return base::fallo("forbidden code point in the host");
    }
  }
  // A domain whose last label reads as a number must be a valid IPv4 address; a failure there
  // fails the whole host rather than leaving it as a domain.
  if (termina_en_numero(*ascii)) return analizar_ipv4(*ascii);
  return std::move(*ascii);
}

}  // namespace url_interno
}  // namespace web
