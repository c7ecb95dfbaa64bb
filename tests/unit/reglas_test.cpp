#include "main/reglas.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "falso.h"
#include "nucleo/configuracion.h"
#include "nucleo/estado.h"

using plataforma::EventoCarga;
using web::Url;

namespace {

Url url(const std::string& texto) {
  auto u = Url::analizar(texto);
  EXPECT_TRUE(u.ok()) << texto;
  return u.ok() ? u.valor() : Url::analizar("about:blank").valor();
}

const std::string HOST(morvela::APP_HOST);

// Where a navigation of window `main` ends up.
enum class Destino { Dentro, Fuera, Descartada };

struct CasoNavegacion {
  const char* nombre;
  std::string direccion;
  Destino destino;
};

// ctest lists the cases by name.
void PrintTo(const CasoNavegacion& c, std::ostream* os) { *os << c.nombre; }

class Navegacion : public testing::TestWithParam<CasoNavegacion> {};

// Does the list the web process gets let the address leave without asking the rule? Read as the
// rule reads an address: its scheme, its host's text, whether it has a port.
bool declarada(const Url& u) {
  const auto& host = u.host_texto();
  for (const auto& destino : morvela::destinos_propios()) {
    if (host && destino.esquema == u.esquema() && destino.host == *host &&
        (destino.cualquier_puerto || u.port().empty())) {
      return true;
    }
  }
  return false;
}

TEST_P(Navegacion, SeQuedaSeEntregaOSeDescarta) {
  falso::SistemaFalso sistema;
  const auto& caso = GetParam();
  Url u = url(caso.direccion);
  EXPECT_EQ(morvela::al_navegar(u), caso.destino == Destino::Dentro);
  std::vector<std::string> esperado;
  if (caso.destino == Destino::Fuera) esperado.push_back(u.href());
  EXPECT_EQ(sistema.abiertos, esperado);
  // A main-frame navigation to anything the list leaves out is held before its request leaves,
  // so the list must leave out nothing the rule lets stay, and take in nothing it refuses. The
  // blank page sends no request and needs no place in it.
  if (u.href() != "about:blank") {
    EXPECT_EQ(declarada(u), caso.destino == Destino::Dentro);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Direcciones, Navegacion,
    testing::Values(
        CasoNavegacion{"app_raiz", "https://" + HOST + "/", Destino::Dentro},
        CasoNavegacion{"app_configurada_con_ruta_consulta_y_fragmento",
                       std::string(morvela::APP_URL) + "pedidos/7?vista=lista#fila", Destino::Dentro},
        CasoNavegacion{"app_otro_puerto", "https://" + HOST + ":8443/x", Destino::Dentro},
        CasoNavegacion{"app_usuario_y_clave", "https://ana:secreto@" + HOST + "/", Destino::Dentro},
        CasoNavegacion{"app_por_http", "http://" + HOST + "/", Destino::Fuera},
        CasoNavegacion{"otro_origen", "https://otro.example/pagina", Destino::Fuera},
        CasoNavegacion{"about_blank", "about:blank", Destino::Dentro},
        CasoNavegacion{"about_blank_con_fragmento", "about:blank#x", Destino::Descartada},
        CasoNavegacion{"about_srcdoc", "about:srcdoc", Destino::Descartada},
        CasoNavegacion{"data", "data:text/html,hola", Destino::Descartada},
        CasoNavegacion{"blob", "blob:https://" + HOST + "/0b1c", Destino::Descartada},
        CasoNavegacion{"file", "file:///etc/passwd", Destino::Descartada},
        CasoNavegacion{"ftp", "ftp://example.com/x", Destino::Descartada},
        CasoNavegacion{"mailto", "mailto:ana@example.com?subject=Hola", Destino::Fuera},
        CasoNavegacion{"tel", "tel:+34600000000", Destino::Fuera},
        CasoNavegacion{"esquema_local_con_consulta", "morvela://app.morvela.invalid/index.html?modo=sinconexion#x",
                       Destino::Dentro},
        CasoNavegacion{"esquema_local_otra_ruta", "morvela://app.morvela.invalid/otra/ruta", Destino::Dentro},
        // The local host is served at the local origin only: under another scheme it is no local
        // page, and goes where any other address of that scheme goes (the layer refuses it first,
        // when the navigation starts).
        CasoNavegacion{"host_local_por_http_y_puerto", "http://app.morvela.invalid:8080/index.html?q=1",
                       Destino::Fuera},
        CasoNavegacion{"host_local_por_https", "https://app.morvela.invalid/", Destino::Fuera},
        CasoNavegacion{"host_local_con_punto_final", "http://app.morvela.invalid./", Destino::Fuera},
        CasoNavegacion{"esquema_local_con_punto_final", "morvela://app.morvela.invalid./index.html",
                       Destino::Descartada},
        CasoNavegacion{"host_local_por_ftp", "ftp://app.morvela.invalid/", Destino::Descartada},
        CasoNavegacion{"esquema_local_otro_host", "morvela://otro.invalid/index.html", Destino::Descartada},
        CasoNavegacion{"esquema_local_con_puerto", "morvela://app.morvela.invalid:8080/index.html",
                       Destino::Descartada},
        CasoNavegacion{"esquema_de_comandos", "morvela-comando://cascaron/version", Destino::Descartada}),
    [](const testing::TestParamInfo<CasoNavegacion>& info) { return std::string(info.param.nombre); });

TEST(EsUrlDeHost, ComparaElHostAnalizadoLetraPorLetra) {
  const std::string host = "app.morvela-lite.example";
  struct Caso {
    const char* direccion;
    bool esperado;
  } casos[] = {
      {"https://app.morvela-lite.example/", true},
      {"https://APP.Morvela-Lite.EXAMPLE/Ruta", true},  // the parser writes hosts in lower case
      {"https://app.morvela-lite.example:444/", true},
      {"https://app.morvela-lite.example./", false},  // a trailing dot is another host text
      {"https://www.app.morvela-lite.example/", false},
      {"https://app.morvela-lite.example.otro.example/", false},
      {"http://app.morvela-lite.example/", false},
      {"wss://app.morvela-lite.example/", false},
  };
  for (const auto& c : casos) EXPECT_EQ(morvela::es_url_de_host(url(c.direccion), host), c.esperado) << c.direccion;
}

TEST(VentanaNueva, NuncaSeAbreYLaDireccionVaAlAbridor) {
  falso::SistemaFalso sistema;
  for (const std::string& d : {std::string(morvela::APP_URL) + "otra", std::string("morvela://app.morvela.invalid/index.html"),
                               std::string("http://otro.example/"), std::string("data:text/plain,x"),
                               std::string("about:blank")}) {
    morvela::al_pedir_ventana_nueva(url(d));
  }
  // The web application and the local page go out too; data: and about: are dropped there.
  EXPECT_EQ(sistema.abiertos, (std::vector<std::string>{std::string(morvela::APP_URL) + "otra",
                                                        "http://otro.example/"}));
}

class CargaPagina : public testing::Test {
 protected:
  CargaPagina() : ventana(app.anadir_ventana("main")) { app.gestionar(estado); }

  void cargar(const std::string& d, EventoCarga e) { morvela::al_cargar_pagina(ventana, url(d), e); }

  falso::AplicacionFalsa app;
  falso::VentanaFalsa& ventana;
  std::shared_ptr<morvela::Estado> estado = std::make_shared<morvela::Estado>();
};

TEST_F(CargaPagina, RecuerdaLaPrimeraPaginaLocalSinConsultaYLaEscribeUnaVez) {
  testing::internal::CaptureStderr();
  // None of these is remembered: a start, the web application, the blank page.
  cargar("morvela://app.morvela.invalid/index.html", EventoCarga::Iniciada);
  cargar(std::string(morvela::APP_URL), EventoCarga::Terminada);
  cargar("about:blank", EventoCarga::Terminada);
  cargar("http://app.morvela.invalid/index.html", EventoCarga::Terminada);  // the engine's error page for it
  EXPECT_FALSE(estado->pagina_local);

  cargar("morvela://app.morvela.invalid/index.html?modo=sinconexion&volver=x#arriba", EventoCarga::Terminada);
  cargar("morvela://app.morvela.invalid/otra.html", EventoCarga::Terminada);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[cascaron] página local: morvela://app.morvela.invalid/index.html#arriba\n");
  ASSERT_TRUE(estado->pagina_local);
  EXPECT_EQ(estado->pagina_local->href(), "morvela://app.morvela.invalid/index.html#arriba");
}

}  // namespace
