#include "actualizacion/version.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using morvela::ListaVersion;

struct CasoVersion {
  const char* nombre;
  std::string texto;
  ListaVersion lista;
  bool mas_nueva_que_1_0_0;
};

void PrintTo(const CasoVersion& caso, std::ostream* salida) { *salida << caso.texto; }

class PartesVersion : public ::testing::TestWithParam<CasoVersion> {};

TEST_P(PartesVersion, LeeLaListaYLaComparaConLaDelCascaron) {
  const CasoVersion& caso = GetParam();
  const ListaVersion lista = morvela::partes_version(caso.texto);
  EXPECT_EQ(lista, caso.lista);
  EXPECT_EQ(morvela::comparar_versiones(lista, {1, 0, 0}) > 0, caso.mas_nueva_que_1_0_0);
}

constexpr std::uint64_t MAXIMO = 18446744073709551615u;

INSTANTIATE_TEST_SUITE_P(
    Casos, PartesVersion,
    ::testing::Values(
        CasoVersion{"igual", "1.0.0", {1, 0, 0}, false}, CasoVersion{"parche", "1.0.1", {1, 0, 1}, true},
        CasoVersion{"menor", "1.1", {1, 1}, true}, CasoVersion{"mayor", "2", {2}, true},
        CasoVersion{"mas_corta", "1.0", {1, 0}, false},
        CasoVersion{"mas_larga_con_cero", "1.0.0.0", {1, 0, 0, 0}, true},
        CasoVersion{"anterior", "0.9.12", {0, 9, 12}, false},
        CasoVersion{"beta_numerada", "1.0.0-beta.1", {1, 0, 0, 1}, true},
        CasoVersion{"rc_pegado", "1.0.0-rc1", {1, 0, 0}, false}, CasoVersion{"v", "v2.1", {2, 1}, true},
        CasoVersion{"vv", "vv1.1", {1, 1}, true}, CasoVersion{"V_mayuscula", "V1.2.0", {2, 0}, true},
        CasoVersion{"V_mayuscula_vieja", "V1.0.0", {0, 0}, false}, CasoVersion{"letra_en_medio", "2.x.1", {2, 1}, true},
        CasoVersion{"palabra", "beta", {}, false}, CasoVersion{"vacia", "", {}, false},
        CasoVersion{"solo_v", "vvv", {}, false}, CasoVersion{"blancos_ascii", " \t1.1\r\n", {1, 1}, true},
        CasoVersion{"blancos_unicode", "\u00a0\u30001.1\u2029\xc2\x85", {1, 1}, true},
        CasoVersion{"blanco_y_luego_v", "\u2003v1.1", {1, 1}, true},
        CasoVersion{"v_y_luego_blanco", "v 1.1", {1}, false}, CasoVersion{"blanco_interior", "1.0 .2", {1, 2}, true},
        CasoVersion{"separadores_seguidos", "1..-2.", {1, 2}, true}, CasoVersion{"mas_delante", "+1.+2", {1, 2}, true},
        CasoVersion{"mas_solo_y_doble", "1.+.++3", {1}, false},
        CasoVersion{"ceros_delante", "001.000.002", {1, 0, 2}, true},
        CasoVersion{"maximo", "18446744073709551615", {MAXIMO}, true},
        CasoVersion{"desborde", "18446744073709551616.0", {0}, false},
        CasoVersion{"utf8_roto_al_final", "2.0\xe2\x80", {2}, true}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST(CompararVersiones, OrdenaPorPosicionYLaMasLargaGana) {
  using morvela::comparar_versiones;
  EXPECT_EQ(comparar_versiones({1, 2}, {1, 10}), std::strong_ordering::less);
  EXPECT_EQ(comparar_versiones({2}, {1, 99, 99}), std::strong_ordering::greater);
  EXPECT_EQ(comparar_versiones({1, 0}, {1, 0, 0}), std::strong_ordering::less);
  EXPECT_EQ(comparar_versiones({}, {}), std::strong_ordering::equal);
  EXPECT_EQ(comparar_versiones({3, 1}, {3, 1}), std::strong_ordering::equal);
}

}  // namespace
