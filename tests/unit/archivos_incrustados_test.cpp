/*
 * Checks the files built into the program against their copies in the project's ui folder.
 * buscar_incrustado needs the exact key, with its leading slash and its case. servir_local gives
 * the logo for its own path, with or without the slash, and gives the page as text/html for
 * anything else, the empty path included.
 */
#include "main/archivos_incrustados.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "configuracion_generada.h"

namespace {

std::string del_proyecto(const char* ruta) {
  // Read in binary so the bytes compare equal to the built-in copy.
  std::ifstream f(std::string(MORVELA_CFG_CARPETA_PROYECTO) + "/" + ruta, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(ArchivosIncrustados, BusquedaPorClaveExacta) {
  EXPECT_EQ(morvela::buscar_incrustado("/index.html"), del_proyecto("ui/index.html"));
  EXPECT_EQ(morvela::buscar_incrustado("/logo-oscuro.png"), del_proyecto("ui/logo-oscuro.png"));
  EXPECT_FALSE(morvela::buscar_incrustado("index.html"));
  EXPECT_FALSE(morvela::buscar_incrustado("/INDEX.HTML"));
  EXPECT_FALSE(morvela::buscar_incrustado("/otro.js"));
}

TEST(ArchivosIncrustados, ServirConRecursos) {
  const std::string pagina = del_proyecto("ui/index.html");
  struct Caso {
    const char* ruta;
    bool logo;
  } casos[] = {
      {"/index.html", false}, {"", false},  {"/", false},          {"/index", false},
      {"/nada", false},       {"/a/b", false}, {"/logo-oscuro.png", true}, {"logo-oscuro.png", true},
  };
  for (const auto& c : casos) {
    const auto servido = morvela::servir_local(c.ruta);
    if (c.logo) {
      EXPECT_EQ(servido.tipo, "image/png") << c.ruta;
      EXPECT_EQ(servido.bytes, del_proyecto("ui/logo-oscuro.png")) << c.ruta;
    } else {
      EXPECT_EQ(servido.tipo, "text/html") << c.ruta;
      EXPECT_EQ(servido.bytes, pagina) << c.ruta;
    }
  }
}
