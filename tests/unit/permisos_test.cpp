#include "main/permisos.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "main/comandos.h"
#include "nucleo/configuracion.h"
#include "plataforma/facilidades.h"

namespace acl = plataforma::acl;

namespace {

const std::string ORIGEN(morvela::APP_ORIGEN);
const std::string HOST(morvela::APP_HOST);

std::set<std::string> nombres_del_programa() {
  std::set<std::string> nombres;
  for (const morvela::Comando& c : morvela::tabla_comandos()) nombres.emplace(c.nombre);
  return nombres;
}

const std::set<std::string> PROGRAMA = nombres_del_programa();
const std::set<std::string> EVENTOS = {"evento:escuchar", "evento:dejar_de_escuchar", "evento:emitir",
                                       "evento:emitir_a"};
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
  std::set<std::string> todos = unir(unir(PROGRAMA, EVENTOS), {"dialogo:mensaje", "ventana:cerrar",
                                                               "dialogo:abrir", "Version", "version "});
  for (const std::string& comando : todos) {
    EXPECT_EQ(acl::comprobar(tabla, comando, llamante), c.permitidos.count(comando) == 1) << comando;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Llamantes, Permisos,
    testing::Values(
        CasoPermiso{"pagina_local", true, "", "main",
                    unir(unir(PROGRAMA, EVENTOS), {"dialogo:mensaje"})},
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

// Every command has the permission pair that the grants name it by: "allow-" grants it, and
// "deny-" takes it away again even where a grant allows it.
TEST(PermisosPrograma, CadaComandoSePermiteYSeDeniegaPorSuNombre) {
  const auto permisos = morvela::permisos_programa();
  for (const std::string& comando : PROGRAMA) {
    std::string nombre = comando;
    for (char& c : nombre) c = c == '_' ? '-' : c;
    const acl::Llamante local{true, "", "main", "main"};
    const auto tabla = [&](std::vector<std::string> concedidos) {
      return acl::resolver({{"prueba", true, {}, {"main"}, {}, std::move(concedidos)}}, permisos, {});
    };
    EXPECT_TRUE(acl::comprobar(tabla({"allow-" + nombre}), comando, local)) << comando;
    EXPECT_FALSE(acl::comprobar(tabla({"allow-" + nombre, "deny-" + nombre}), comando, local)) << comando;
    EXPECT_FALSE(acl::comprobar(tabla({"deny-" + nombre}), comando, local)) << comando;
  }
}

// The table grants nothing that nobody answers, and every command the shell has is granted to
// somebody: each permitted name is one of the facilities' or the command table's, and each of
// the table's has the body its way of running needs.
TEST(TablaComandos, CadaNombrePermitidoTieneQuienLoAtienda) {
  const acl::Tabla tabla = morvela::tabla_permisos();
  std::set<std::string> facilidades(plataforma::facilidades::EVENTOS.begin(), plataforma::facilidades::EVENTOS.end());
  facilidades.emplace(plataforma::facilidades::DIALOGO_MENSAJE);
  for (const auto& [nombre, entradas] : tabla.permitidos) {
    EXPECT_TRUE(facilidades.count(nombre) + PROGRAMA.count(nombre) == 1) << nombre;
  }
  for (const morvela::Comando& c : morvela::tabla_comandos()) {
    EXPECT_EQ(tabla.permitidos.count(c.nombre), 1u) << c.nombre;
    const bool propia = c.ejecucion == morvela::Ejecucion::Propia;
    EXPECT_EQ(c.cuerpo == nullptr, propia) << c.nombre;
    EXPECT_EQ(c.flujo == nullptr, !propia) << c.nombre;
  }
  EXPECT_EQ(PROGRAMA.size(), morvela::tabla_comandos().size()) << "a name stands twice in the command table";
}

}  // namespace
