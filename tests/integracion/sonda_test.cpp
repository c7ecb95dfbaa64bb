// The connection probe against loopback servers. ProbeAtTheAppAddress binds the web
// application's compiled-in address; the server holds /tmp/morvela-puertos.lock while it has the port.
#include "main/sonda.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "main/configuracion.h"
#include "rutas_http.h"
#include "servidor_https.h"

namespace {

using namespace std::chrono_literals;
using morvela::probar_conexion;
using morvela::pruebas::Certificado;
using morvela::pruebas::ServidorHttps;

class Sonda : public ::testing::Test {
 protected:
  void SetUp() override {
    morvela::pruebas::anadir_rutas_de_estado(servidor.rutas());
    morvela::pruebas::anadir_ruta_grande(servidor.rutas(), enviados);
    ASSERT_NE(servidor.escuchar(), 0);
  }

  std::atomic<std::size_t> enviados{0};
  ServidorHttps servidor;
};

TEST_F(Sonda, OnlyA2xxAnswerMeansTheApplicationAnswers) {
  struct Caso {
    std::string ruta;
    bool esperado;
  };
  const std::vector<Caso> casos = {
      {"/estado/200", true},  {"/estado/204", true},  {"/estado/299", true},
      {"/estado/404", false}, {"/estado/500", false}, {"/estado/503", false},
      {"/estado/300", false}, {"/estado/302", false},  // no redirect target
      {"/redir/1", true},     {"/redir/10", true},    {"/redir/11", false},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.ruta);
    EXPECT_EQ(probar_conexion(servidor.url(caso.ruta), 8s), caso.esperado);
  }
}

TEST_F(Sonda, EveryFailureIsFalse) {
  morvela::pruebas::ServidorMudo mudo;
  ServidorHttps ajeno(Certificado::DeOtraRaiz);
  ASSERT_NE(ajeno.escuchar(), 0);
  struct Caso {
    std::string nombre;
    std::string url;
    std::chrono::milliseconds tiempo;
  };
  const std::vector<Caso> casos = {
      {"silent server, short deadline", mudo.url("/health"), 300ms},
      {"refused port", "https://127.0.0.1:" + std::to_string(morvela::pruebas::puerto_cerrado()) + "/health", 8s},
      {"untrusted root", ajeno.url("/health"), 8s},
      {"unusable address", "health", 8s},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_FALSE(probar_conexion(caso.url, caso.tiempo));
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 5s);
  }
}

TEST_F(Sonda, NeverReadsALargeBody) {
  EXPECT_TRUE(probar_conexion(servidor.url("/grande"), 8s));
  // Give the server a moment to notice the closed connection; what it sent by then is what
  // the socket buffers took, far from the 256 MiB body.
  std::this_thread::sleep_for(200ms);
  EXPECT_LT(enviados.load(), std::size_t{16} << 20);
}

TEST_F(Sonda, AsksWithNoCacheAndNoUserAgent) {
  ASSERT_TRUE(probar_conexion(servidor.url("/estado/204"), 8s));
  const auto vistas = servidor.peticiones();
  ASSERT_EQ(vistas.size(), 1u);
  EXPECT_EQ(vistas[0].metodo, "GET");
  EXPECT_EQ(vistas[0].cabecera("Cache-Control"), "no-cache");
  EXPECT_EQ(vistas[0].cabecera("Accept"), "*/*");
  EXPECT_FALSE(vistas[0].tiene("User-Agent"));
}

TEST(SondaAppUrl, ProbesHealthAtTheAppAddress) {
  // APP_URL of a test build is https://127.0.0.1:28443/.
  ServidorHttps app;
  app.rutas().Get("/health", [](const httplib::Request&, httplib::Response& respuesta) { respuesta.status = 204; });
  ASSERT_EQ(app.escuchar(28443), 28443) << "port 28443 is taken by a process that does not hold /tmp/morvela-puertos.lock";
  ASSERT_EQ(morvela::APP_URL, app.origen() + "/");
  EXPECT_TRUE(probar_conexion());
  const auto vistas = app.peticiones();
  ASSERT_EQ(vistas.size(), 1u);
  EXPECT_EQ(vistas[0].ruta, "/health");
  EXPECT_EQ(vistas[0].cabecera("Cache-Control"), "no-cache");
}

TEST(CabeceraSinCache, AddsTheHeaderUnlessTheRequestAlreadyFailed) {
  plataforma::http::Peticion buena{"https://127.0.0.1/x", {{"X-A", "1"}}, std::nullopt};
  const auto marcada = morvela::cabecera_sin_cache(buena);
  EXPECT_EQ(marcada.cabeceras,
            (std::vector<std::pair<std::string, std::string>>{{"X-A", "1"}, {"Cache-Control", "no-cache"}}));

  plataforma::http::Peticion fallida{"health", {}, "builder error: invalid URL (health)"};
  const auto igual = morvela::cabecera_sin_cache(fallida);
  EXPECT_TRUE(igual.cabeceras.empty());
  EXPECT_EQ(igual.error, fallida.error);
}

}  // namespace
