/*
 * Checks morvela::configurar_app, which is given only the app, against the fakes: each test fills
 * an Arranque's fake system and app (executable path, registry contents, failure flags, the
 * MORVELA_PROXY environment variable), calls correr, then reads back the values under the
 * notification key, the one window created, the shared Estado and what was written to stderr. The
 * stderr tests also pin an order: the proxy line comes before the window is created, and the
 * start-up line only after it succeeds. The last test checks the version and origin in the
 * injected bridge script.
 */
#include "main/configurar.h"

#include <gtest/gtest.h>

#include <fstream>

#include "configuracion_generada.h"
#include "entorno.h"
#include "falso.h"
#include "nucleo/estado.h"

using falso::CarpetaTemporal;
using falso::VariableEntorno;

namespace {

// Registry path the notification identity is written under, built from the configured application
// id; every test indexes the fake registry by it.
const std::string CLAVE = std::string("Software\\Classes\\AppUserModelId\\") + MORVELA_CFG_ID_APLICACION;

struct Arranque {
  falso::SistemaFalso sistema;
  falso::AplicacionFalsa app;
  std::string error_estandar;
  // Starts as a failure so a test that reads it without calling correr never sees a success it did
  // not earn.
  base::Resultado<void> resultado = base::fallo("sin correr");

  void correr() {
    // Capture wraps only the call, so error_estandar holds exactly the lines configurar_app wrote.
    testing::internal::CaptureStderr();
    resultado = morvela::configurar_app(app);
    error_estandar = testing::internal::GetCapturedStderr();
  }
};

}  // namespace

TEST(ConfigurarApp, IdentidadDeNotificacionesYVentanaMain) {
  CarpetaTemporal carpeta;
  // The file beside the executable path is what makes it the icon; the executable itself need not
  // exist.
  std::ofstream(carpeta.ruta() / "icono.png") << "png";
  // MORVELA_PROXY is unset for this scope, so no proxy line is written and the window gets no
  // proxy.
  VariableEntorno proxy("MORVELA_PROXY", std::nullopt);
  Arranque a;
  a.sistema.ejecutable = carpeta.ruta() / "MorvelaLite";
  a.correr();
  ASSERT_TRUE(a.resultado.ok());

  // Map equality also proves no fourth value was written.
  EXPECT_EQ(a.sistema.registro[CLAVE], (std::map<std::string, std::string>{
                                           {"DisplayName", "Morvela Lite"},
                                           {"IconBackgroundColor", "FF2563EB"},
                                           {"IconUri", (carpeta.ruta() / "icono.png").string()},
                                       }));
  ASSERT_EQ(a.app.ventanas_creadas.size(), 1u);
  const auto& v = a.app.ventanas_creadas[0];
  EXPECT_EQ(v.etiqueta, "main");
  EXPECT_EQ(v.pagina_inicial, "index.html");
  EXPECT_EQ(v.titulo, "Morvela Lite");
  EXPECT_EQ(std::make_pair(v.ancho, v.alto), std::make_pair(1200, 800));
  EXPECT_EQ(std::make_pair(v.ancho_minimo, v.alto_minimo), std::make_pair(900, 600));
  EXPECT_TRUE(v.centrada);
  EXPECT_FALSE(v.arrastrar_soltar_nativo);
  EXPECT_FALSE(v.proxy);
  EXPECT_TRUE(v.reglas.al_navegar && v.reglas.al_pedir_ventana_nueva && v.reglas.al_cargar_pagina &&
              v.reglas.al_descargar);
  // The start script is the bridge script with its version mark filled in, as the last test
  // checks.
  EXPECT_EQ(v.script_inicio, morvela::script_puente_inyectado());
  ASSERT_NE(a.app.estado<morvela::Estado>(), nullptr);
  EXPECT_FALSE(a.app.estado<morvela::Estado>()->pagina_local);
  EXPECT_EQ(a.error_estandar, "[cascaron] Morvela Lite para Windows 1.0.0 iniciado\n");
}

TEST(ConfigurarApp, IconoDelProyectoONinguno) {
  CarpetaTemporal vacia;
  {
    Arranque a;
    a.sistema.ejecutable = vacia.ruta() / "MorvelaLite";
    a.correr();
    // No icono.png beside the executable, so the project's 128x128 icon is used instead.
    EXPECT_EQ(a.sistema.registro[CLAVE]["IconUri"], std::string(MORVELA_CFG_CARPETA_PROYECTO) + "/icons/128x128.png");
  }
  {
    // Without an executable path there is no icon, and an earlier IconUri is left alone.
    Arranque a;
    // A value left by an earlier run; with no executable path it must survive, while DisplayName
    // and IconBackgroundColor are still written, hence three values.
    a.sistema.registro[CLAVE]["IconUri"] = "C:\\antes.png";
    a.correr();
    EXPECT_EQ(a.sistema.registro[CLAVE]["IconUri"], "C:\\antes.png");
    EXPECT_EQ(a.sistema.registro[CLAVE].size(), 3u);
  }
}

TEST(ConfigurarApp, RegistroInaccesibleNoImpideArrancar) {
  // Once creating the key fails, once writing the values fails; neither may stop start-up or add a
  // stderr line.
  for (bool crear : {true, false}) {
    Arranque a;
    a.sistema.fallar_crear_clave = crear;
    a.sistema.fallar_escribir = !crear;
    a.correr();
    EXPECT_TRUE(a.resultado.ok());
    EXPECT_EQ(a.app.ventanas_creadas.size(), 1u);
    EXPECT_EQ(a.error_estandar, "[cascaron] Morvela Lite para Windows 1.0.0 iniciado\n");
  }
}

// Only http and socks5 URLs become the proxy. Text that does not parse as a URL is dropped
// silently, while a URL with another scheme (proxy:, https:) gets a line naming it. The http form
// comes back with a trailing slash from href, the socks5 form does not.
TEST(ConfigurarApp, Proxy) {
  struct Caso {
    const char* valor;
    const char* proxy;  // nullptr: none
    const char* linea;  // nullptr: no line before the start-up line
  } casos[] = {
      {"127.0.0.1:8080", nullptr, nullptr},
      {"no es una url", nullptr, nullptr},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/", "WebView por el proxy http://127.0.0.1:8080/"},
      {"socks5://127.0.0.1:1080", "socks5://127.0.0.1:1080", "WebView por el proxy socks5://127.0.0.1:1080"},
      {"proxy:3128", nullptr, "WebView sin proxy: se ignora proxy:3128 (solo http o socks5)"},
      {"https://p.example:3128", nullptr, "WebView sin proxy: se ignora https://p.example:3128/ (solo http o socks5)"},
      {"\xff\xfe", nullptr, nullptr},
  };
  for (const auto& c : casos) {
    VariableEntorno proxy("MORVELA_PROXY", std::string(c.valor));
    Arranque a;
    a.correr();
    ASSERT_EQ(a.app.ventanas_creadas.size(), 1u) << c.valor;
    const auto& dado = a.app.ventanas_creadas[0].proxy;
    // "-" stands for no proxy so both sides compare as plain strings.
    EXPECT_EQ(dado ? dado->href() : std::string("-"), c.proxy ? c.proxy : "-") << c.valor;
    std::string esperado = c.linea ? std::string("[cascaron] ") + c.linea + "\n" : "";
    esperado += "[cascaron] Morvela Lite para Windows 1.0.0 iniciado\n";
    EXPECT_EQ(a.error_estandar, esperado) << c.valor;
  }
}

TEST(ConfigurarApp, VentanaQueNoSeCreaTerminaAhi) {
  VariableEntorno proxy("MORVELA_PROXY", "http://127.0.0.1:3128");
  Arranque a;
  a.app.error_crear_ventana = "no hay motor web";
  a.correr();
  ASSERT_FALSE(a.resultado.ok());
  EXPECT_EQ(a.resultado.error(), "no hay motor web");
  // The proxy line is already out when window creation fails, and the start-up line is never
  // written; the window's error is returned unchanged.
  EXPECT_EQ(a.error_estandar, "[cascaron] WebView por el proxy http://127.0.0.1:3128/\n");
}

TEST(ScriptPuente, VersionEnLugarDeLaMarca) {
  const std::string script = morvela::script_puente_inyectado();
  // The mark must be gone entirely, replaced by the quoted version, and the quoted app origin must
  // appear too.
  EXPECT_EQ(script.find("__VERSION_CASCARON__"), std::string::npos);
  EXPECT_NE(script.find("\"1.0.0\""), std::string::npos);
  EXPECT_NE(script.find("\"" + std::string(MORVELA_CFG_ORIGEN_APP) + "\""), std::string::npos);
}
