#include "actualizacion/revision.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using morvela::Manifiesto;
using namespace std::string_literals;

constexpr std::string_view HOST = "descargas.morvela-lite.example";
const std::string DIGESTO = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string URL_BUENA = "https://descargas.morvela-lite.example/MorvelaLite_Setup.exe";
const std::string MENSAJE_DIRECCION = "La dirección del instalador no es de descargas.morvela-lite.example; se ignora.";
const std::string MENSAJE_DIGESTO = "El manifiesto no trae un SHA-256 válido; se ignora.";
// The URL parser drops tabs and line breaks and escapes a NUL where libcurl stops or refuses, so
// an address that holds any control character is not one address to both: it is refused as one
// that cannot be parsed.
const std::string MENSAJE_CONTROL = "control character in the URL";

enum class Respuesta { nada, oferta, error };

struct CasoRevision {
  const char* nombre;
  std::string version;
  std::string url;
  std::string sha256;
  Respuesta respuesta;
  std::string error = "";
};

void PrintTo(const CasoRevision& caso, std::ostream* salida) {
  *salida << caso.version << " " << caso.url << " " << caso.sha256;
}

class RevisarManifiesto : public ::testing::TestWithParam<CasoRevision> {};

TEST_P(RevisarManifiesto, OfreceSoloLoNuevoYBienFormado) {
  const CasoRevision& caso = GetParam();
  const Manifiesto manifiesto{caso.version, caso.url, caso.sha256, 7, "notas", "ayer"};
  const auto revisado = morvela::revisar_manifiesto(manifiesto, HOST);
  switch (caso.respuesta) {
    case Respuesta::nada:
      ASSERT_TRUE(revisado.ok()) << revisado.error();
      EXPECT_FALSE(revisado.valor().has_value());
      break;
    case Respuesta::oferta:
      ASSERT_TRUE(revisado.ok()) << revisado.error();
      ASSERT_TRUE(revisado.valor().has_value());
      EXPECT_EQ(*revisado.valor(), manifiesto);  // kept exactly as written
      break;
    case Respuesta::error:
      ASSERT_FALSE(revisado.ok());
      EXPECT_EQ(revisado.error(), caso.error);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Casos, RevisarManifiesto,
    ::testing::Values(
        CasoRevision{"nueva", "1.0.1", URL_BUENA, DIGESTO, Respuesta::oferta},
        CasoRevision{"igual", "1.0.0", URL_BUENA, DIGESTO, Respuesta::nada},
        CasoRevision{"mas_corta", "1.0", URL_BUENA, DIGESTO, Respuesta::nada},
        CasoRevision{"con_cero_de_mas", "1.0.0.0", URL_BUENA, DIGESTO, Respuesta::oferta},
        CasoRevision{"beta_numerada", "1.0.0-beta.1", URL_BUENA, DIGESTO, Respuesta::oferta},
        CasoRevision{"rc_pegado", "1.0.0-rc1", URL_BUENA, DIGESTO, Respuesta::nada},
        CasoRevision{"v", "v1.1", URL_BUENA, DIGESTO, Respuesta::oferta},
        CasoRevision{"vv", "vv1.1", URL_BUENA, DIGESTO, Respuesta::oferta},
        CasoRevision{"con_blancos", " 1.1\t", URL_BUENA, DIGESTO, Respuesta::oferta},
        CasoRevision{"V_mayuscula", "V1.2.0", URL_BUENA, DIGESTO, Respuesta::oferta},
        CasoRevision{"V_mayuscula_vieja", "V1.0.0", URL_BUENA, DIGESTO, Respuesta::nada},
        CasoRevision{"beta", "beta", URL_BUENA, DIGESTO, Respuesta::nada},
        CasoRevision{"vacia", "", URL_BUENA, DIGESTO, Respuesta::nada},
        CasoRevision{"desborde", "18446744073709551616.0", URL_BUENA, DIGESTO, Respuesta::nada},
        // An old manifest is not looked at further, however bad its address or digest.
        CasoRevision{"vieja_con_otro_host", "0.9", "https://otro.example/x.exe", DIGESTO, Respuesta::nada},
        CasoRevision{"vieja_con_digesto_corto", "1.0.0", URL_BUENA, "0123456789", Respuesta::nada},
        CasoRevision{"vieja_sin_esquema", "0.1", "x.exe", "", Respuesta::nada},
        CasoRevision{"http", "2.0", "http://descargas.morvela-lite.example/x.exe", DIGESTO, Respuesta::error,
                     MENSAJE_DIRECCION},
        CasoRevision{"subdominio", "2.0", "https://a.descargas.morvela-lite.example/x.exe", DIGESTO, Respuesta::error,
                     MENSAJE_DIRECCION},
        CasoRevision{"dominio_que_lo_contiene", "2.0", "https://descargas.morvela-lite.example.evil/x", DIGESTO,
                     Respuesta::error, MENSAJE_DIRECCION},
        CasoRevision{"ip", "2.0", "https://127.0.0.2/x.exe", DIGESTO, Respuesta::error, MENSAJE_DIRECCION},
        CasoRevision{"otro_esquema", "2.0", "ftp://descargas.morvela-lite.example/x.exe", DIGESTO, Respuesta::error,
                     MENSAJE_DIRECCION},
        CasoRevision{"mayusculas", "2.0", "HTTPS://DESCARGAS.Morvela-Lite.EXAMPLE/Setup.EXE", DIGESTO,
                     Respuesta::oferta},
        CasoRevision{"puerto_usuario_consulta", "2.0", "https://u:c@descargas.morvela-lite.example:8443/x.exe?a=1#f",
                     DIGESTO, Respuesta::oferta},
        CasoRevision{"nul_crudo", "2.0", "https://127.0.0.1:9\0@descargas.morvela-lite.example/x.exe"s, DIGESTO,
                     Respuesta::error, MENSAJE_CONTROL},
        CasoRevision{"tab_dentro", "2.0", "https://descargas.morvela-lite.example/x\t.exe", DIGESTO, Respuesta::error,
                     MENSAJE_CONTROL},
        CasoRevision{"salto_en_el_host", "2.0", "https://descargas.morvela-\r\nlite.example/x.exe", DIGESTO,
                     Respuesta::error, MENSAJE_CONTROL},
        CasoRevision{"del", "2.0", "https://descargas.morvela-lite.example/x\x7f.exe", DIGESTO, Respuesta::error,
                     MENSAJE_CONTROL},
        CasoRevision{"c1", "2.0", "https://descargas.morvela-lite.example/x\u0085.exe", DIGESTO, Respuesta::error,
                     MENSAJE_CONTROL},
        // Control characters of an old manifest are not looked at either.
        CasoRevision{"vieja_con_nul", "1.0", "https://127.0.0.1\0@descargas.morvela-lite.example/"s, DIGESTO,
                     Respuesta::nada},
        // Read alike by both: the host after the escaped NUL is the download site's.
        CasoRevision{"nul_escapado", "2.0", "https://127.0.0.1:9%00@descargas.morvela-lite.example/x.exe", DIGESTO,
                     Respuesta::oferta},
        CasoRevision{"sin_esquema", "2.0", "descargas.morvela-lite.example/x.exe", DIGESTO, Respuesta::error,
                     "relative URL without a base"},
        CasoRevision{"digesto_mayusculas", "2.0", URL_BUENA,
                     "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF", Respuesta::oferta},
        CasoRevision{"digesto_63", "2.0", URL_BUENA, DIGESTO.substr(1), Respuesta::error, MENSAJE_DIGESTO},
        CasoRevision{"digesto_65", "2.0", URL_BUENA, DIGESTO + "0", Respuesta::error, MENSAJE_DIGESTO},
        CasoRevision{"digesto_con_g", "2.0", URL_BUENA, "g" + DIGESTO.substr(1), Respuesta::error, MENSAJE_DIGESTO},
        CasoRevision{"digesto_blanco_delante", "2.0", URL_BUENA, " " + DIGESTO, Respuesta::error, MENSAJE_DIGESTO},
        CasoRevision{"digesto_blanco_detras", "2.0", URL_BUENA, DIGESTO.substr(1) + " ", Respuesta::error,
                     MENSAJE_DIGESTO},
        CasoRevision{"digesto_vacio", "2.0", URL_BUENA, "", Respuesta::error, MENSAJE_DIGESTO}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST(RevisarManifiesto, ElHostPorOmisionEsElDelPortalDeDescargas) {
  const std::string url = "https://" + std::string(morvela::HOST_DESCARGAS) + ":1/x.exe";
  EXPECT_TRUE(morvela::revisar_manifiesto(Manifiesto{"2", url, DIGESTO, 0, "", ""}).ok());
  const auto otro = morvela::revisar_manifiesto(Manifiesto{"2", "https://otro.example/x.exe", DIGESTO, 0, "", ""});
  ASSERT_FALSE(otro.ok());
  EXPECT_EQ(otro.error(),
            "La dirección del instalador no es de " + std::string(morvela::HOST_DESCARGAS) + "; se ignora.");
}

}  // namespace
