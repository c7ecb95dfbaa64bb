/*
 * Checks that linea_explorador builds "explorer.exe /select,<path>" as one Windows argument:
 * quoted only when the path has a space or tab, inner quotes escaped, and backslashes doubled only
 * where they precede a quote, whether an inner one or the closing one that quoting adds.
 */
#include "main/explorador.h"

#include <gtest/gtest.h>

TEST(LineaExplorador, UnArgumentoConLasReglasDeWindows) {
  struct Caso {
    const char* ruta;
    const char* esperado;
  } casos[] = {
      {"C:\\Users\\Ana\\Downloads\\informe.pdf", "explorer.exe /select,C:\\Users\\Ana\\Downloads\\informe.pdf"},
      {"C:\\Users\\Ana María\\Downloads\\informe final.pdf",
       "explorer.exe \"/select,C:\\Users\\Ana María\\Downloads\\informe final.pdf\""},
      {"C:\\a\tb.txt", "explorer.exe \"/select,C:\\a\tb.txt\""},
      // Backslashes are doubled only before a quote, the closing one included.
      {"C:\\mi carpeta\\", "explorer.exe \"/select,C:\\mi carpeta\\\\\""},
      {"a\\\"b", "explorer.exe /select,a\\\\\\\"b"},
      {"a \"b", "explorer.exe \"/select,a \\\"b\""},
  };
  for (const auto& c : casos) EXPECT_EQ(morvela::linea_explorador(c.ruta), c.esperado) << c.ruta;
}
