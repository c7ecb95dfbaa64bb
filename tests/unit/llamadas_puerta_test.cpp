// The gate of the pages' calls against what any frame can send: names the table does not know,
// callers it refuses, calls that are no document's, and addresses of many megabytes.
#include <gtest/gtest.h>

#include <string>

#include "main/permisos.h"
#include "nucleo/configuracion.h"
#include "plataforma/llamadas.h"

namespace plataforma::llamadas {
namespace {

using Tipo = DecisionPuerta::Tipo;

const std::string APP(morvela::APP_ORIGEN);

struct CasoPuerta {
  const char* nombre;
  const char* origen;  // nullptr: the document's origin could not be read
  std::string ruta;
  std::optional<std::string> ventana;
  std::string uri_vista;
  Tipo tipo;
  std::string texto;  // what the page is answered; empty for an admitted call
};

void PrintTo(const CasoPuerta& c, std::ostream* os) { *os << c.nombre; }

class Puerta : public testing::TestWithParam<CasoPuerta> {};

TEST_P(Puerta, DecideSinLeerElCuerpo) {
  static const acl::Tabla tabla = morvela::tabla_permisos();
  const CasoPuerta& c = GetParam();
  std::optional<web::Url> vista;
  if (auto url = web::Url::analizar(c.uri_vista)) vista = std::move(url).valor();
  const DecisionPuerta d = decidir_puerta(tabla, c.origen, c.ruta, c.ventana, vista);
  ASSERT_EQ(d.tipo, c.tipo);
  EXPECT_EQ(d.texto, c.texto);
  if (c.tipo == Tipo::Admitida) {
    EXPECT_EQ(d.nombre, c.ruta.substr(1));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Peticiones, Puerta,
    testing::Values(
        CasoPuerta{"app_version", APP.c_str(), "/version", "main", APP + "/a?b#c", Tipo::Admitida, ""},
        CasoPuerta{"local_ir_a_app", "morvela://app.morvela.invalid", "/ir_a_app", "main",
                   "morvela://app.morvela.invalid/index.html", Tipo::Admitida, ""},
        CasoPuerta{"app_ir_a_app", APP.c_str(), "/ir_a_app", "main", APP + "/", Tipo::Rechazada,
                   "Command ir_a_app not allowed by ACL"},
        // A frame of another origin: a name the table knows is refused, one it does not know is
        // not found; neither is read.
        CasoPuerta{"marco_ajeno_nombre_conocido", "https://otro.example", "/version", "main", APP + "/",
                   Tipo::Rechazada, "Command version not allowed by ACL"},
        CasoPuerta{"marco_ajeno_nombre_desconocido", "https://otro.example", "/zzz", "main", APP + "/",
                   Tipo::Rechazada, "Command zzz not found"},
        CasoPuerta{"marco_aislado", "null", "/registrar", "main", APP + "/", Tipo::Rechazada,
                   "Command registrar not allowed by ACL"},
        CasoPuerta{"marco_aislado_desconocido", "null", "/zzz", "main", APP + "/", Tipo::Rechazada,
                   "Command zzz not found"},
        CasoPuerta{"app_otra_grafia", APP.c_str(), "/Version", "main", APP + "/", Tipo::Rechazada,
                   "Command Version not found"},
        CasoPuerta{"vista_sin_ventana", APP.c_str(), "/version", std::nullopt, "", Tipo::Rechazada,
                   "Command version not allowed by ACL"},
        CasoPuerta{"otra_ventana", APP.c_str(), "/version", "otra", APP + "/", Tipo::Rechazada,
                   "Command version not allowed by ACL"},
        CasoPuerta{"nombre_ilegible", "https://otro.example", "/%FF", "main", APP + "/", Tipo::Rechazada,
                   "invalid command name in morvela-comando://cascaron/%FF"},
        CasoPuerta{"sin_origen", nullptr, "/version", "main", APP + "/", Tipo::Cerrada,
                   "command requests must come from a page"},
        CasoPuerta{"direccion_larga", APP.c_str(), "/version", "main",
                   APP + "/#" + std::string(1024 * 1024, 'x'), Tipo::Admitida, ""}),
    [](const testing::TestParamInfo<CasoPuerta>& info) { return std::string(info.param.nombre); });

// The webview's gate decisions are kept for the address it shows: however long that address, and
// however often a call asks, the decision is the gate's own, and it follows the address.
TEST(PuertaVista, DecideComoLaPuertaYSigueLaDireccion) {
  static const acl::Tabla tabla = morvela::tabla_permisos();
  const std::string larga = APP + "/#" + std::string(4 * 1024 * 1024, 'f');
  PuertaVista puerta;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(puerta.decidir(tabla, APP.c_str(), "/version", "main", larga.c_str()).tipo, Tipo::Admitida);
    EXPECT_EQ(puerta.decidir(tabla, "https://otro.example", "/version", "main", larga.c_str()).texto,
              "Command version not allowed by ACL");
    EXPECT_EQ(puerta.decidir(tabla, nullptr, "/version", "main", larga.c_str()).tipo, Tipo::Cerrada);
  }
}

TEST(PuertaVista, SigueLaDireccionDeLaVista) {
  // A grant for one part of the application only: whether its own document may call depends on
  // the address the webview shows.
  const acl::Tabla tabla = acl::resolver({{"parte", false, {"https://app.example/dentro/*"}, {"*"}, {"*"}, {"permiso"}}},
                                         {{"permiso", {"version"}, {}}}, {});
  PuertaVista puerta;
  EXPECT_EQ(puerta.decidir(tabla, "https://app.example", "/version", "main", "https://app.example/dentro/a").tipo,
            Tipo::Admitida);
  // Until the webview says its address changed, the decision stands.
  EXPECT_EQ(puerta.decidir(tabla, "https://app.example", "/version", "main", "https://app.example/fuera").tipo,
            Tipo::Admitida);
  puerta.olvidar();
  EXPECT_EQ(puerta.decidir(tabla, "https://app.example", "/version", "main", "https://app.example/fuera").texto,
            "Command version not allowed by ACL");
  puerta.olvidar();
  EXPECT_EQ(puerta.decidir(tabla, "https://app.example", "/version", "main", "https://app.example/dentro/b").tipo,
            Tipo::Admitida);
}

}  // namespace
}  // namespace plataforma::llamadas
