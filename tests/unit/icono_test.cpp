/*
 * Tests the window icon helpers: lado_icono takes the system metric or 32, convertir_icono turns
 * BGRA colour and mask maps into RGBA, and cargar_recurso_icono refuses empty or wrong resource
 * data while the program's own resource yields a 32x32 icon.
 */
#include "main/icono.h"

#include <gtest/gtest.h>

namespace {

// Every pixel gets the same colour and alpha; the mask alternates, so pixels 1 and 3 are masked.
morvela::MapasIcono mapas(std::uint32_t lado, std::uint8_t alfa) {
  morvela::MapasIcono m{lado, lado, {}, {}};
  for (std::uint32_t i = 0; i < lado * lado; ++i) {
    m.color.insert(m.color.end(), {10, 20, 30, alfa});  // blue, green, red, alpha
    const std::uint8_t bit = i % 2 ? 0xFF : 0x00;       // transparent where the mask is set
    m.mascara.insert(m.mascara.end(), {bit, bit, bit, 0});
  }
  return m;
}

}  // namespace

TEST(Icono, LadoDeLaMetrica) {
  EXPECT_EQ(morvela::lado_icono(48), 48u);
  // A zero or negative metric falls back to 32.
  EXPECT_EQ(morvela::lado_icono(0), 32u);
  EXPECT_EQ(morvela::lado_icono(-5), 32u);
}

TEST(Icono, AlfaCeroTomaLaMascara) {
  const auto icono = morvela::convertir_icono(mapas(2, 0));
  ASSERT_TRUE(icono);
  // All alpha is zero, so alpha comes from the mask (clear gives 255, set gives 0) and blue and
  // red swap: 10,20,30 becomes 30,20,10.
  EXPECT_EQ(icono->rgba, (std::vector<std::uint8_t>{30, 20, 10, 255, 30, 20, 10, 0, 30, 20, 10, 255, 30, 20, 10, 0}));
}

TEST(Icono, AlfaPropiaSeQuedaYNoLeeLaMascara) {
  auto m = mapas(2, 0);
  // Byte 7 is the alpha of the second pixel.
  m.color[7] = 128;  // one pixel with alpha
  m.mascara.clear();
  const auto icono = morvela::convertir_icono(m);
  ASSERT_TRUE(icono);
  // Any nonzero alpha keeps every alpha as given, zeros included; the cleared mask shows it is not
  // read.
  EXPECT_EQ(icono->rgba, (std::vector<std::uint8_t>{30, 20, 10, 0, 30, 20, 10, 128, 30, 20, 10, 0, 30, 20, 10, 0}));
}

TEST(Icono, MapaCortoNoDaIcono) {
  auto m = mapas(4, 255);
  // A 4x4 map needs 64 bytes; dropping the last 16 bytes loses a row and gives no icon.
  m.color.resize(m.color.size() - 16);  // one row short
  EXPECT_FALSE(morvela::convertir_icono(m));
}

TEST(Icono, RecursoDelPrograma) {
  const auto icono = morvela::icono_ventana_por_defecto();
  ASSERT_TRUE(icono);
  EXPECT_EQ(icono->ancho, 32u);
  EXPECT_EQ(icono->alto, 32u);
  EXPECT_EQ(icono->rgba.size(), 32u * 32u * 4u);
}

TEST(Icono, RecursoSinEseTamanoOMalFormado) {
  EXPECT_FALSE(morvela::cargar_recurso_icono("", 32, 32));
  EXPECT_FALSE(morvela::cargar_recurso_icono(std::string("\0\0\1\0\0\0", 6), 32, 32));  // no images
  EXPECT_FALSE(morvela::cargar_recurso_icono(std::string("\0\0\2\0\1\0", 6), 32, 32));  // a cursor file
}
