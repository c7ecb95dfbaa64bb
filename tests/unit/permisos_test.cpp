#include "main/permisos.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "main/configuracion.h"

namespace acl = plataforma::acl;

namespace {

const std::string ORIGEN(morvela::APP_ORIGEN);
const std::string HOST(morvela::APP_HOST);

const std::set<std::string> PROGRAMA = {"abrir_externo", "buscar_actualizacion", "guardar_archivo",
                                        "ir_a_app",      "notificar",            "probar_conexion",
                                        "registrar",     "sin_conexion",         "version"};
const std::set<std::string> EVENTOS = {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit",
                                       "plugin:event|emit_to"};
const std::set<std::string> WEB = {"abrir_externo", "buscar_actualizacion", "guardar_archivo", "notificar",
                                   "registrar",     "sin_conexion",         "version"};

std::set<std::string> unir(std::set<std::string> a, const std::set<std::string>& b) {
  a.insert(b.begin(), b.end());
  return a;
}

struct CasoPermiso {
  const char* nombre;
  bool local;
  std::string direccion;
  std::string ventana;
  std::set<std::string> permitidos;
};

// ctest lists the cases by name.
void PrintTo(const CasoPermiso& c, std::ostream* os) { *os << c.nombre; }

class Permisos : public testing::TestWithParam<CasoPermiso> {};

TEST_P(Permisos, CadaComandoComoDiceLaTabla) {
  static const acl::Tabla tabla = morvela::tabla_permisos();
  const auto& c = GetParam();
  acl::Llamante llamante{c.local, c.direccion, c.ventana, c.ventana};
  std::set<std::string> todos = unir(unir(PROGRAMA, EVENTOS), {"plugin:dialog|message", "plugin:window|close",
                                                               "plugin:dialog|open", "Version", "version "});
  for (const std::string& comando : todos) {
    EXPECT_EQ(acl::comprobar(tabla, comando, llamante), c.permitidos.count(comando) == 1) << comando;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Llamantes, Permisos,
    testing::Values(
        CasoPermiso{"pagina_local", true, "", "main",
                    unir(unir(PROGRAMA, EVENTOS), {"plugin:dialog|message"})},
        CasoPermiso{"app_raiz", false, ORIGEN + "/", "main", unir(WEB, EVENTOS)},
        CasoPermiso{"app_ruta_consulta_fragmento", false, ORIGEN + "/pedidos/7?vista=lista&p=2#fila", "main",
                    unir(WEB, EVENTOS)},
        CasoPermiso{"app_con_usuario", false, "https://ana@" + ORIGEN.substr(8) + "/", "main", unir(WEB, EVENTOS)},
        CasoPermiso{"app_por_http", false, "http://" + ORIGEN.substr(8) + "/", "main", {}},
        CasoPermiso{"app_otro_puerto", false, "https://" + HOST + ":1/", "main", {}},
        CasoPermiso{"otro_host", false, "https://otro.example/", "main", {}},
        CasoPermiso{"pagina_local_otra_ventana", true, "", "otra", {}},
        CasoPermiso{"app_otra_ventana", false, ORIGEN + "/", "otra", {}},
        // A document that claims the local address without being local is remote, and no
        // remote pattern names it.
        CasoPermiso{"direccion_local_remota", false, "morvela://app.morvela.invalid/index.html", "main", {}}),
    [](const testing::TestParamInfo<CasoPermiso>& info) { return std::string(info.param.nombre); });

TEST(TablaPermisos, EntradasEnElOrdenDeLasConcesiones) {
  const acl::Tabla tabla = morvela::tabla_permisos();
  EXPECT_EQ(tabla.permitidos.size(), 14u);
  EXPECT_TRUE(tabla.denegados.empty());
  auto contextos = [&](const std::string& comando) {
    std::vector<std::string> v;
    for (const auto& e : tabla.permitidos.at(comando)) {
      v.push_back(e.local ? "local" : e.patron);
      EXPECT_EQ(e.ventanas, std::vector<std::string>{"main"});
      EXPECT_TRUE(e.webviews.empty());
    }
    return v;
  };
  const std::vector<std::string> dos_y_web = {"local", "local", ORIGEN, ORIGEN + "/*"};
  const std::vector<std::string> web = {"local", ORIGEN, ORIGEN + "/*"};
  EXPECT_EQ(contextos("version"), dos_y_web);
  EXPECT_EQ(contextos("registrar"), dos_y_web);
  EXPECT_EQ(contextos("plugin:event|emit_to"), dos_y_web);
  EXPECT_EQ(contextos("guardar_archivo"), web);
  EXPECT_EQ(contextos("buscar_actualizacion"), web);
  EXPECT_EQ(contextos("ir_a_app"), std::vector<std::string>{"local"});
  EXPECT_EQ(contextos("probar_conexion"), std::vector<std::string>{"local"});
  EXPECT_EQ(contextos("plugin:dialog|message"), std::vector<std::string>{"local"});
}

// Addresses as long as the engine holds them, in each part that the patterns match with a
// wildcard: the check answers for each, as for a short address, with its stack bounded.
TEST(TablaPermisos, DireccionesLargasEnCadaParte) {
  const acl::Tabla tabla = morvela::tabla_permisos();
  const std::string largo(1024 * 1024, 'a');
  struct Caso {
    const char* nombre;
    std::string direccion;
    bool permitido;
  } casos[] = {
      {"ruta", ORIGEN + "/" + largo, true},
      {"consulta", ORIGEN + "/?" + largo, true},
      {"fragmento", ORIGEN + "/#" + largo, true},
      {"las_tres", ORIGEN + "/" + largo + "?" + largo + "#" + largo, true},
      {"segmentos", ORIGEN + "/" + [] {
         std::string s;
         for (int i = 0; i < 256 * 1024; ++i) s += "a/";
         return s;
       }(), true},
      {"otro_host_ruta", "https://otro.example/" + largo, false},
      {"por_http_fragmento", "http://" + ORIGEN.substr(8) + "/#" + largo, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    acl::Llamante llamante{false, c.direccion, "main", "main"};
    EXPECT_EQ(acl::comprobar(tabla, "version", llamante), c.permitido);
    EXPECT_FALSE(acl::comprobar(tabla, "ir_a_app", llamante));
  }
}

TEST(PermisosPrograma, UnoQuePermiteYOtroQueDeniegaPorComando) {
  auto permisos = morvela::permisos_programa();
  ASSERT_EQ(permisos.size(), 18u);
  std::set<std::string> ids;
  for (const auto& p : permisos) ids.insert(p.identificador);
  EXPECT_EQ(ids.size(), 18u);
  EXPECT_EQ(permisos.front().identificador, "allow-abrir-externo");
  EXPECT_EQ(permisos.front().permite, std::vector<std::string>{"abrir_externo"});
  EXPECT_EQ(permisos.back().identificador, "deny-version");
  EXPECT_EQ(permisos.back().deniega, std::vector<std::string>{"version"});
  EXPECT_TRUE(ids.count("allow-buscar-actualizacion") && ids.count("deny-sin-conexion"));
}

}  // namespace
