#include "base/base64.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace base {

namespace {

constexpr std::uint32_t NO_SIMBOLO = 0xFF000000u;
constexpr std::size_t TROZO = 256 * 1024;  // decoded bytes a piece; a multiple of 3 rounds down

constexpr int valor_simbolo(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// One table per position in a group of four symbols, each holding the symbol's six bits
// already shifted into place, so that a group decodes with four loads and three ORs. A byte
// outside the alphabet sets the high byte, which survives the ORs and stops the fast loops.
constexpr std::array<std::uint32_t, 256> tabla(int posicion) {
  std::array<std::uint32_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    int v = valor_simbolo(static_cast<unsigned char>(c));
    t[c] = v < 0 ? NO_SIMBOLO : static_cast<std::uint32_t>(v) << (18 - 6 * posicion);
  }
  return t;
}

constexpr auto T0 = tabla(0);
constexpr auto T1 = tabla(1);
constexpr auto T2 = tabla(2);
constexpr auto T3 = tabla(3);

inline std::uint32_t grupo(const unsigned char* p) { return T0[p[0]] | T1[p[1]] | T2[p[2]] | T3[p[3]]; }

// Sixteen bytes compared at once; the compiler makes each comparison one vector instruction on
// every target it knows, so a text of many megabytes is checked at memory speed.
using Bloque = unsigned char __attribute__((vector_size(16)));

bool bloque_del_alfabeto(const unsigned char* p) {
  Bloque b;
  std::memcpy(&b, p, sizeof b);
  const auto dentro = ((b >= 'A') & (b <= 'Z')) | ((b >= 'a') & (b <= 'z')) | ((b >= '0') & (b <= '9')) |
                      (b == '+') | (b == '/');
  std::uint64_t mitades[2];
  std::memcpy(mitades, &dentro, sizeof mitades);
  return (mitades[0] & mitades[1]) == ~std::uint64_t{0};
}

// The end of the run of whole groups of four alphabet symbols that starts at `i`.
std::size_t fin_de_grupos(const unsigned char* p, std::size_t i, std::size_t n) {
  while (i + sizeof(Bloque) <= n && bloque_del_alfabeto(p + i)) i += sizeof(Bloque);
  while (i + 4 <= n && (grupo(p + i) & NO_SIMBOLO) == 0) i += 4;
  return i;
}

// Writes the group's three bytes as four (the fourth is overwritten by the next group, or
// lies in the slack at the end), which compiles to one store.
inline void escribir_grupo(char* destino, std::uint32_t v) {
  std::uint32_t grande = __builtin_bswap32(v << 8);
  std::memcpy(destino, &grande, 4);
}

// Decodes the whole groups of alphabet symbols from `i` into `o`, up to `limite` or the first
// group that is not four alphabet symbols; answers where it stopped.
std::size_t decodificar_grupos(const unsigned char* p, std::size_t i, std::size_t limite, char* o) {
  for (; i + 16 <= limite; i += 16, o += 12) {
    std::uint32_t a = grupo(p + i), b = grupo(p + i + 4), c = grupo(p + i + 8), d = grupo(p + i + 12);
    if (((a | b | c | d) & NO_SIMBOLO) != 0) break;
    escribir_grupo(o, a);
    escribir_grupo(o + 3, b);
    escribir_grupo(o + 6, c);
    escribir_grupo(o + 9, d);
  }
  for (; i + 4 <= limite; i += 4, o += 3) {
    std::uint32_t a = grupo(p + i);
    if ((a & NO_SIMBOLO) != 0) break;
    escribir_grupo(o, a);
  }
  return i;
}

std::string simbolo_invalido(const char* que, unsigned char byte, std::size_t posicion) {
  return std::string(que) + std::to_string(byte) + ", offset " + std::to_string(posicion) + ".";
}

// The last zero, one or two bytes, from the symbols after the last whole group.
struct Cola {
  std::uint32_t valor = 0;
  std::size_t bytes = 0;
};

// Everything from `desde`, where the whole groups end: the exact error, or the last bytes.
Resultado<Cola> examinar_final(std::string_view texto, std::size_t desde) {
  const std::size_t n = texto.size();
  for (std::size_t i = desde; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(texto[i]);
    if (c != '=' && valor_simbolo(c) < 0) return fallo(simbolo_invalido("Invalid symbol ", c, i));
  }
  std::size_t relleno_desde = texto.find('=', desde);
  if (relleno_desde == std::string_view::npos) relleno_desde = n;
  for (std::size_t i = relleno_desde; i < n; ++i) {
    if (texto[i] != '=') return fallo("Invalid padding");  // a symbol after the padding
  }
  const std::size_t simbolos = relleno_desde;
  const std::size_t relleno = n - relleno_desde;
  const std::size_t sobran = simbolos % 4;
  if (sobran == 1) return fallo("Invalid input length: " + std::to_string(simbolos));
  bool relleno_justo = (sobran == 0 && relleno == 0) || (sobran == 2 && relleno == 2) || (sobran == 3 && relleno == 1);
  if (!relleno_justo) return fallo("Invalid padding");

  // What is left before the padding are at most three symbols.
  Cola cola;
  for (std::size_t i = desde; i < simbolos; ++i) {
    cola.valor |= static_cast<std::uint32_t>(valor_simbolo(static_cast<unsigned char>(texto[i])))
                  << (18 - 6 * (i - desde));
  }
  if (sobran != 0) {
    // The bits of the last symbol that carry no data must be zero.
    std::uint32_t sin_datos = sobran == 2 ? 0xFFFFu : 0xFFu;
    if ((cola.valor & sin_datos) != 0) {
      std::size_t ultimo = simbolos - 1;
      return fallo(simbolo_invalido("Invalid last symbol ", static_cast<unsigned char>(texto[ultimo]), ultimo));
    }
    cola.bytes = sobran - 1;
  }
  return cola;
}

void escribir_cola(const Cola& cola, char* o) {
  if (cola.bytes >= 1) o[0] = static_cast<char>(cola.valor >> 16);
  if (cola.bytes == 2) o[1] = static_cast<char>(cola.valor >> 8);
}

const unsigned char* bytes_de(std::string_view texto) { return reinterpret_cast<const unsigned char*>(texto.data()); }

// Where the whole groups end, and what the symbols after them give.
struct Analisis {
  std::size_t fin = 0;
  Cola cola;
};

Resultado<Analisis> analizar(std::string_view texto) {
  std::size_t fin = fin_de_grupos(bytes_de(texto), 0, texto.size());
  auto cola = examinar_final(texto, fin);
  if (!cola) return fallo(cola.error());
  return Analisis{fin, cola.valor()};
}

}  // namespace

Resultado<std::size_t> comprobar_base64(std::string_view texto) {
  auto a = analizar(texto);
  if (!a) return fallo(a.error());
  return a.valor().fin / 4 * 3 + a.valor().cola.bytes;
}

Resultado<void> decodificar_base64(std::string_view texto, const std::function<bool(std::string_view)>& destino) {
  const unsigned char* p = bytes_de(texto);
  const std::size_t n = texto.size();
  constexpr std::size_t SIMBOLOS_TROZO = TROZO / 3 * 4;
  // Slack for the fourth byte of the last group's store.
  std::vector<char> trozo(TROZO / 3 * 3 + 4);
  std::size_t i = 0;
  for (;;) {
    std::size_t limite = n - i > SIMBOLOS_TROZO ? i + SIMBOLOS_TROZO : n;
    std::size_t fin = decodificar_grupos(p, i, limite, trozo.data());
    std::size_t escritos = (fin - i) / 4 * 3;
    if (fin == limite && limite < n) {
      if (!destino(std::string_view(trozo.data(), escritos))) return {};
      i = fin;
      continue;
    }
    auto cola = examinar_final(texto, fin);
    if (!cola) return fallo(cola.error());
    escribir_cola(cola.valor(), trozo.data() + escritos);
    escritos += cola.valor().bytes;
    if (escritos > 0) destino(std::string_view(trozo.data(), escritos));
    return {};
  }
}

Resultado<std::string> decodificar_base64(std::string_view texto) {
  auto a = analizar(texto);
  if (!a) return fallo(a.error());
  const std::size_t grupos = a.valor().fin / 4 * 3;
  std::string salida(grupos + 4, '\0');
  decodificar_grupos(bytes_de(texto), 0, a.valor().fin, salida.data());  // all of them: checked
  escribir_cola(a.valor().cola, salida.data() + grupos);
  salida.resize(grupos + a.valor().cola.bytes);
  return salida;
}

}  // namespace base
