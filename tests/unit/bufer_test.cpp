#include "base/bufer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace {

using base::Bufer;

std::string patron(std::size_t largo) {
  std::string texto(largo, '\0');
  for (std::size_t i = 0; i < largo; ++i) texto[i] = static_cast<char>(i * 131 % 251);
  return texto;
}

// Growing keeps every byte, and each step adds about an eighth: a body never sits in room twice
// its size, whatever its length turns out to be.
TEST(Bufer, CreceSinDuplicarYGuardaCadaByte) {
  const std::string datos = patron(std::size_t{5} << 20);
  const auto pagina = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  Bufer bufer;
  std::size_t capacidad = 0;
  for (std::size_t i = 0; i < datos.size(); i += 16384) {
    ASSERT_TRUE(bufer.anadir(std::string_view(datos).substr(i, 16384)));
    if (bufer.capacidad() != capacidad) {
      const std::size_t permitida = std::max({bufer.tamano(), capacidad + capacidad / 8, std::size_t{64} << 10});
      EXPECT_LE(bufer.capacidad(), permitida + pagina) << "at " << bufer.tamano();
      capacidad = bufer.capacidad();
    }
  }
  EXPECT_TRUE(bufer.texto() == datos);
  EXPECT_LT(bufer.capacidad(), datos.size() + datos.size() / 8 + pagina);
}

TEST(Bufer, LoReservadoNoSeMueveYLoMovidoQuedaVacio) {
  Bufer bufer;
  EXPECT_TRUE(bufer.texto().empty());
  ASSERT_TRUE(bufer.reservar(1000000));
  const std::size_t capacidad = bufer.capacidad();
  EXPECT_GE(capacidad, 1000000u);
  ASSERT_TRUE(bufer.anadir(patron(600000)));
  ASSERT_TRUE(bufer.anadir(patron(400000)));
  EXPECT_EQ(bufer.capacidad(), capacidad);
  EXPECT_EQ(bufer.tamano(), 1000000u);

  Bufer otro = std::move(bufer);
  EXPECT_EQ(otro.texto().substr(600000), patron(400000));
  // A buffer moved from is empty, and usable again.
  EXPECT_EQ(bufer.tamano(), 0u);
  EXPECT_TRUE(bufer.anadir("y sigue sirviendo"));
  EXPECT_EQ(bufer.texto(), "y sigue sirviendo");
}

}  // namespace
