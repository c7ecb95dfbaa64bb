// The connection probe against loopback servers. The tests at the web application's
// compiled-in address bind its port; the server holds the ports' lock while it has it.
#include "main/sonda.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "falso.h"
#include "main/comandos.h"
#include "nucleo/configuracion.h"
#include "rutas_http.h"
#include "servidor_https.h"
#include "web/url.h"

namespace {

using namespace std::chrono_literals;
using morvela::probar_conexion;
using morvela::pruebas::Certificado;
using morvela::pruebas::ServidorHttps;

class Sonda : public ::testing::Test {
 protected:
  void SetUp() override {
    morvela::pruebas::anadir_rutas_de_estado(servidor.rutas());
    morvela::pruebas::anadir_ruta_grande(servidor.rutas(), grande);
    ASSERT_NE(servidor.escuchar(), 0);
  }

  morvela::pruebas::EnvioGrande grande;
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
      {"refused port", "https://127.0.0.1:" + std::to_string(morvela::pruebas::puerto_cerrado()) + "/health", 120s},
      {"untrusted root", ajeno.url("/health"), 120s},
      {"unusable address", "health", 120s},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_FALSE(probar_conexion(caso.url, caso.tiempo));
    // Generous bounds: the short deadline is kept, and a refusal does not wait for the long one.
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 30s);
  }
}

TEST_F(Sonda, NeverReadsALargeBody) {
  EXPECT_TRUE(probar_conexion(servidor.url("/grande"), 8s));
  // Once the server finds the connection closed, what it sent is what the socket buffers took,
  // far from the 256 MiB body.
  ASSERT_TRUE(grande.esperar_corte(60s)) << "the server went on sending for a minute";
  EXPECT_LT(grande.enviados(), std::size_t{16} << 20);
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

// The web application's server at its compiled-in address (a test build's APP_URL is a loopback
// https origin with a port); /health answers the status in `estado`.
class SondaAppUrl : public ::testing::Test {
 protected:
  void SetUp() override {
    app.rutas().Get("/health", [this](const httplib::Request&, httplib::Response& respuesta) {
      respuesta.status = estado.load();
    });
    const auto url = web::Url::analizar(morvela::APP_URL);
    ASSERT_TRUE(url && url.valor().puerto() && url.valor().host_texto()) << morvela::APP_URL;
    const int puerto = *url.valor().puerto();
    ASSERT_EQ(app.escuchar(puerto, *url.valor().host_texto()), puerto)
        << "port " << puerto << " is taken by a process that does not hold " << morvela::pruebas::ruta_cerrojo_puertos();
    ASSERT_EQ(morvela::APP_URL, app.origen() + "/");
  }

  std::atomic<int> estado{204};
  ServidorHttps app;
};

TEST_F(SondaAppUrl, ProbesHealthAtTheAppAddress) {
  EXPECT_TRUE(probar_conexion());
  const auto vistas = app.peticiones();
  ASSERT_EQ(vistas.size(), 1u);
  EXPECT_EQ(vistas[0].ruta, "/health");
  EXPECT_EQ(vistas[0].cabecera("Cache-Control"), "no-cache");
}

// The command runs the probe off the main thread, where it may wait on the network for seconds,
// and answers with what the web application said.
TEST_F(SondaAppUrl, TheCommandAnswersFromAnotherThreadWithWhatTheApplicationSaid) {
  for (const auto& [respuesta_app, esperado] : {std::pair{204, true}, std::pair{503, false}}) {
    SCOPED_TRACE(respuesta_app);
    estado = respuesta_app;
    falso::AplicacionFalsa aplicacion;
    falso::VentanaFalsa& ventana = aplicacion.anadir_ventana("main");
    std::mutex m;
    std::condition_variable cv;
    std::vector<plataforma::RespuestaComando> respuestas;
    bool en_hilo_principal = true;
    plataforma::PeticionComando p{"probar_conexion", nlohmann::json::object(), &ventana, &aplicacion,
                                  [&](plataforma::RespuestaComando r) {
                                    std::lock_guard bloqueo(m);
                                    en_hilo_principal = aplicacion.es_hilo_principal();
                                    respuestas.push_back(std::move(r));
                                    cv.notify_all();
                                  }};
    EXPECT_TRUE(morvela::manejador_comandos(std::move(p)));
    std::unique_lock bloqueo(m);
    ASSERT_TRUE(cv.wait_for(bloqueo, 60s, [&] { return !respuestas.empty(); }));
    EXPECT_FALSE(en_hilo_principal);
    ASSERT_EQ(respuestas.size(), 1u);
    EXPECT_TRUE(respuestas[0].ok) << respuestas[0].error;
    EXPECT_EQ(respuestas[0].valor, esperado);
  }
}

TEST(CabeceraSinCache, AddsTheHeaderUnlessTheRequestAlreadyFailed) {
  red::Peticion buena{"https://127.0.0.1/x", {{"X-A", "1"}}, std::nullopt};
  const auto marcada = red::cabecera_sin_cache(buena);
  EXPECT_EQ(marcada.cabeceras,
            (std::vector<std::pair<std::string, std::string>>{{"X-A", "1"}, {"Cache-Control", "no-cache"}}));

  red::Peticion fallida{"health", {}, "builder error: invalid URL (health)"};
  const auto igual = red::cabecera_sin_cache(fallida);
  EXPECT_TRUE(igual.cabeceras.empty());
  EXPECT_EQ(igual.error, fallida.error);
}

}  // namespace
