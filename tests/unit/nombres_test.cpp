#include "main/nombres.h"

#include <gtest/gtest.h>

#include <string>

TEST(NombreSeguro, ReemplazaRecortaYNuncaQuedaVacio) {
  const std::string largo(300, 'x');
  struct Caso {
    std::string propuesto, esperado;
  } casos[] = {
      {"a:b/c?d.pdf", "a-b-c-d.pdf"},
      {"in\\forme|\"v2\"*<>.pdf", "in-forme--v2----.pdf"},
      {"Отчёт 日本語 ملف.pdf", "Отчёт 日本語 ملف.pdf"},
      {"", "descarga"},
      {"...", "descarga"},
      {"   ", "descarga"},
      {" ... ", "descarga"},
      {". . .", " . "},  // the dots go after the blanks, so the inner blanks stay
      {"..informe.pdf..", "informe.pdf"},
      {". a .", " a "},  // blanks go before the dots, so these stay
      {" informe.pdf ", "informe.pdf"},
      {"nombre\t", "nombre-"},  // a control character is replaced before trimming
      {"nombre\xC2\xA0", "nombre"},      // no-break space: White_Space
      {"nombre\xE2\x80\x8B", "nombre\xE2\x80\x8B"},  // zero-width space: not White_Space
      {"\x01hola\x7F\xC2\x85", "-hola--"},           // C0, DEL and C1 (U+0085) controls
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},            // not UTF-8: U+FFFD
      {"CON", "CON"},
      {largo, largo},
  };
  for (const auto& c : casos) EXPECT_EQ(morvela::nombre_seguro(c.propuesto), c.esperado) << c.propuesto;
}
