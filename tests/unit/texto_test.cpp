// The one UTF-8 reader that the log, the file names, the version texts, the URL parser and the URL
// patterns all decode with.
#include "base/texto.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using base::leer_punto;

constexpr const char* FFFD = "\xEF\xBF\xBD";

struct CasoLectura {
  const char* nombre;
  std::string bytes;
  std::vector<char32_t> puntos;   // what each read answers
  std::vector<std::size_t> fines;  // where each read leaves the position
};

void PrintTo(const CasoLectura& caso, std::ostream* salida) { *salida << caso.nombre; }

class LeerPunto : public testing::TestWithParam<CasoLectura> {};

TEST_P(LeerPunto, CadaSecuenciaMalFormadaEsUnReemplazoPorSuPrefijoMaximo) {
  const auto& c = GetParam();
  std::vector<char32_t> puntos;
  std::vector<std::size_t> fines;
  for (std::size_t pos = 0; pos < c.bytes.size();) {
    puntos.push_back(leer_punto(c.bytes, pos));
    fines.push_back(pos);
  }
  EXPECT_EQ(puntos, c.puntos);
  EXPECT_EQ(fines, c.fines);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, LeerPunto,
    testing::Values(
        CasoLectura{"ascii", "a\x7F", {'a', 0x7F}, {1, 2}},
        CasoLectura{"cuatro_largos", "\xC3\xB1\xE2\x82\xAC\xF0\x9F\x98\x80", {0xF1, 0x20AC, 0x1F600}, {2, 5, 9}},
        // The Unicode Standard's own example of maximal subparts (chapter 3, U+FFFD substitution).
        CasoLectura{"prefijos_maximos",
                    "a\xF1\x80\x80\xE1\x80\xC2"
                    "b\x80"
                    "c\x80\xBF"
                    "d",
                    {'a', 0xFFFD, 0xFFFD, 0xFFFD, 'b', 0xFFFD, 'c', 0xFFFD, 0xFFFD, 'd'},
                    {1, 4, 6, 7, 8, 9, 10, 11, 12, 13}},
        CasoLectura{"sobrelargo_y_sustituto", "\xC0\xAF\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD},
                    {1, 2, 3, 4, 5}},
        CasoLectura{"mas_alla_de_10ffff", "\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}, {1, 2, 3, 4}},
        CasoLectura{"cortado_al_final", "a\xE2\x82", {'a', 0xFFFD}, {1, 3}}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST(TextoValido, ReemplazaSoloLoMalFormado) {
  EXPECT_EQ(base::texto_valido("a\xF1\x80\x80\xE1\x80\xC2"
                               "b"),
            std::string("a") + FFFD + FFFD + FFFD + "b");
  EXPECT_EQ(base::texto_valido("ñandú \xEF\xBF\xBD"), "ñandú \xEF\xBF\xBD");
}

TEST(RecortarBlancos, SoloBlancosUnicodeYNuncaBytesRotos) {
  struct Caso {
    std::string texto, esperado;
  } casos[] = {
      {" \t\n a b \xC2\xA0\xE3\x80\x80", "a b"},        // no-break and ideographic spaces
      {"\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},            // a zero-width space is no White_Space
      {"\xC2 a \xC2", "\xC2 a \xC2"},                      // a broken byte at either end stays
      {" \xE2\x80", "\xE2\x80"},                           // so does a sequence cut short
      {"   ", ""},
  };
  for (const auto& c : casos) EXPECT_EQ(base::recortar_blancos(c.texto), c.esperado) << c.texto;
}

TEST(EscaparControles, C0DelC1SeparadoresYControlesBidiSeVenLoDemasQuedaComoEstaba) {
  struct Caso {
    std::string texto, esperado;
  } casos[] = {
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {std::string("\x01\x1b\x7f", 3), "\\u{1}\\u{1b}\\u{7f}"},
      {"\xC2\x85 \xC2\x9F", "\\u{85} \\u{9f}"},
      {"\x85 \xC2" "A \xFF", "\x85 \xC2" "A \xFF"},  // ill-formed bytes are no controls
      {"a\u2028b\u2029c", "a\\u{2028}b\\u{2029}c"},
      {"\u202Egnp.exe \u2066x\u2069", "\\u{202e}gnp.exe \\u{2066}x\\u{2069}"},
      // The neighbours of those ranges are ordinary text: joiners (emoji), spaces, format characters.
      {"\u200B\u200D\u2027\u202F\u2065\u206A", "\u200B\u200D\u2027\u202F\u2065\u206A"},
      {"\xE2\x80\xAE" "a\xE2\x80", "\\u{202e}a\xE2\x80"},                  // a cut sequence stays
      {"ñandú", "ñandú"},
  };
  for (const auto& c : casos) EXPECT_EQ(base::escapar_controles(c.texto), c.esperado) << c.texto;
}

}  // namespace
