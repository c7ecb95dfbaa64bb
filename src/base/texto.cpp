#include "base/texto.h"

#include <cstdio>

namespace base {

namespace {

constexpr char32_t REEMPLAZO = 0xFFFD;

constexpr std::string_view REEMPLAZO_UTF8 = "\xEF\xBF\xBD";

// The code point that ends just before `fin`, and where it starts. When the bytes before `fin`
// do not end a well-formed sequence, the answer is U+FFFD with `inicio` left at `fin`.
char32_t punto_anterior(std::string_view texto, std::size_t fin, std::size_t& inicio) {
  std::size_t i = fin;
  // A sequence is at most four bytes long: step back over up to three continuation bytes.
  while (i > 0 && fin - i < 4) {
    --i;
    if ((static_cast<unsigned char>(texto[i]) & 0xC0) != 0x80) break;
  }
  std::size_t pos = i;
  char32_t punto = leer_punto(texto, pos);
  if (pos != fin || punto == REEMPLAZO) {
    inicio = fin;
    return REEMPLAZO;
  }
  inicio = i;
  return punto;
}

// Besides the control characters, what a reader of the log could be fooled by: the line and
// paragraph separators, on which some readers split lines, and the bidirectional controls (the
// Bidi_Control property), which reorder the text that follows them as a person reads it.
bool se_escapa(char32_t p) {
  return es_control(p) || p == 0x2028 || p == 0x2029 || p == 0x061C || p == 0x200E || p == 0x200F ||
         (p >= 0x202A && p <= 0x202E) || (p >= 0x2066 && p <= 0x2069);
}

}  // namespace

bool es_control(char32_t p) { return p <= 0x1F || (p >= 0x7F && p <= 0x9F); }

bool es_espacio_blanco(char32_t p) {
  return (p >= 0x09 && p <= 0x0D) || p == 0x20 || p == 0x85 || p == 0xA0 || p == 0x1680 ||
         (p >= 0x2000 && p <= 0x200A) || p == 0x2028 || p == 0x2029 || p == 0x202F || p == 0x205F ||
         p == 0x3000;
}

char32_t leer_punto(std::string_view texto, std::size_t& pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(texto[i]); };
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int largo;
  char32_t punto;
  unsigned char bajo = 0x80, alto = 0xBF;  // the range the second byte must fall in
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    largo = 2;
    punto = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    largo = 3;
    punto = b0 & 0x0F;
    if (b0 == 0xE0) bajo = 0xA0;
    if (b0 == 0xED) alto = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    largo = 4;
    punto = b0 & 0x07;
    if (b0 == 0xF0) bajo = 0x90;
    if (b0 == 0xF4) alto = 0x8F;  // nothing above U+10FFFF
  } else {
    ++pos;
    return REEMPLAZO;
  }
  std::size_t i = pos + 1;
  for (int k = 1; k < largo; ++k, ++i) {
    if (i >= texto.size()) {
      pos = i;
      return REEMPLAZO;
    }
    unsigned char b = byte(i);
    unsigned char min = k == 1 ? bajo : 0x80, max = k == 1 ? alto : 0xBF;
    if (b < min || b > max) {
      pos = i;  // the maximal well-formed prefix becomes one replacement character
      return REEMPLAZO;
    }
    punto = (punto << 6) | (b & 0x3F);
  }
  pos = i;
  return punto;
}

std::string_view recortar_blancos(std::string_view texto) {
  std::size_t inicio = 0;
  while (inicio < texto.size()) {
    std::size_t siguiente = inicio;
    char32_t p = leer_punto(texto, siguiente);
    if (!es_espacio_blanco(p)) break;
    inicio = siguiente;
  }
  std::size_t fin = texto.size();
  while (fin > inicio) {
    std::size_t antes;
    char32_t p = punto_anterior(texto, fin, antes);
    if (antes == fin || !es_espacio_blanco(p)) break;
    fin = antes;
  }
  return texto.substr(inicio, fin - inicio);
}

std::string_view primeros_puntos(std::string_view texto, std::size_t maximo) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < maximo && pos < texto.size(); ++n) leer_punto(texto, pos);
  return texto.substr(0, pos);
}

std::string reemplazar_puntos(std::string_view bytes, bool (*cambiar)(char32_t), char por) {
  std::string salida;
  salida.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t antes = pos;
    char32_t p = leer_punto(bytes, pos);
    if (cambiar && cambiar(p)) {
      salida += por;
    } else if (p == REEMPLAZO) {
      // A literal U+FFFD is written the same way as a replaced sequence.
      salida.append(REEMPLAZO_UTF8);
    } else {
      salida.append(bytes.substr(antes, pos - antes));
    }
  }
  return salida;
}

std::string texto_valido(std::string_view bytes) { return reemplazar_puntos(bytes, nullptr, '\0'); }

std::string texto_de_ruta(const std::filesystem::path& ruta) { return texto_valido(ruta.native()); }

std::string escapar_controles(std::string_view texto) {
  std::string salida;
  salida.reserve(texto.size());
  std::size_t pos = 0;
  while (pos < texto.size()) {
    const std::size_t inicio = pos;
    const char32_t punto = leer_punto(texto, pos);
    // An ill-formed sequence reads as U+FFFD, which is never escaped: its bytes stay as they were.
    if (!se_escapa(punto)) {
      salida.append(texto.substr(inicio, pos - inicio));
      continue;
    }
    switch (punto) {
      case '\n': salida.append("\\n"); break;
      case '\r': salida.append("\\r"); break;
      case '\t': salida.append("\\t"); break;
      default: {
        char escape[12];
        std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(punto));
        salida.append(escape);
      }
    }
  }
  return salida;
}

}  // namespace base
