/*
 * Tests the update offer around morvela::ofrecer_actualizacion. A check step and a download step,
 * given as PasosOferta lambdas, feed a dialog on the application's main thread. If the user
 * accepts, the flow starts the downloaded installer and exits with code 0. The fixture runs the
 * flow on a worker thread while the test thread runs what the flow posts, so dialogs get answered.
 * Other tests cover the log line and page response, the dialog's text, the periodic loop's timing,
 * the command entry point and the update thread's start at set-up.
 */
#include "actualizacion/oferta.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "actualizacion/hex.h"
#include "base/sha256.h"
#include "entorno.h"
#include "falso.h"
#include "main/configurar.h"

namespace {

namespace fs = std::filesystem;
using morvela::Manifiesto;
using morvela::ResultadoOferta;
using namespace std::chrono_literals;

// A verified installer in a folder of its own, which lives as long as the test program; the
// manifest publishes its digest in upper case.
const std::string CONTENIDO = "#!/bin/sh\n# instalador de prueba\n";
// Namespace-scope objects in one file are initialized in declaration order, so the folder exists
// before INSTALADOR writes into it and outlives every test.
const falso::CarpetaTemporal CARPETA;
const fs::path INSTALADOR = [] {
  const fs::path ruta = CARPETA.ruta() / "MorvelaLite_Setup_1.2.0.exe";
  // The temporary stream is flushed and closed at the end of the full expression, so the file is
  // complete before any test runs.
  std::ofstream(ruta, std::ios::binary) << CONTENIDO;
  return ruta;
}();
const std::string DIGESTO = [] {
  std::string texto = morvela::texto_hex(base::sha256(CONTENIDO));
  // Upper-cases the hex of the SHA-256 of CONTENIDO one character at a time; the unsigned char
  // cast keeps toupper defined for every byte value.
  for (char& c : texto) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return texto;
}();
// The notes have leading blanks and a trailing newline, so tests can tell where they are kept as
// read (page response) and where they are trimmed (dialog).
const Manifiesto NUEVO{"1.2.0", "https://descargas.example/s.exe", DIGESTO, 42, "  Mejoras\n", "2024-05-01"};
const std::string CIERRE =
    "Al actualizar, Morvela Lite se cierra, Windows pide permiso para instalar y el programa se vuelve a abrir solo.";
const std::string PRIMERO = "Ya está lista la versión 1.2.0 de Morvela Lite para Windows (tienes la 1.0.0).";

// Fake network steps that count their calls.
struct Pasos {
  // By default a newer version is found and the download gives the verified installer; tests
  // change either one before calling ofrecer.
  base::Resultado<std::optional<Manifiesto>> consulta = std::optional<Manifiesto>(NUEVO);
  base::Resultado<fs::path> descarga = INSTALADOR;
  // Atomic because the steps run on the flow's thread while the test thread reads the counts.
  std::atomic<int> consultas = 0;
  std::atomic<int> descargas = 0;

  morvela::PasosOferta pasos() {
    // The lambdas capture this, so the PasosOferta must not outlive its Pasos. Each call returns a
    // copy of the outcome configured at that moment.
    return {[this] {
              ++consultas;
              return consulta;
            },
            [this](const Manifiesto&) {
              ++descargas;
              return descarga;
            }};
  }
};

class Oferta : public testing::Test {
 protected:
  // The flow on a thread of its own while this thread, the fake's main thread, runs what it posts.
  ResultadoOferta ofrecer() {
    // The flow must run off the draining thread: called on it, it refuses (see
    // EnElHiloPrincipalSeNiegaSinConsultar), and what it posts would never run.
    auto hecho = std::async(std::launch::async, [this] { return morvela::ofrecer_actualizacion(app, pasos.pasos()); });
    while (hecho.wait_for(1ms) != std::future_status::ready) app.ejecutar_pendientes();
    // One more drain after the future is ready runs anything posted last.
    app.ejecutar_pendientes();
    return hecho.get();
  }

  falso::SistemaFalso sistema;
  falso::AplicacionFalsa app;
  Pasos pasos;
};

TEST_F(Oferta, AlDiaNoDescargaNiPregunta) {
  // An empty optional from the check means there is no newer version.
  pasos.consulta = std::optional<Manifiesto>();
  const auto r = ofrecer();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r.valor());
  EXPECT_EQ(pasos.descargas, 0);
  EXPECT_TRUE(app.dialogos.empty());
  // linea_de_oferta and respuesta_de_oferta come from the same result: up to date gives "al día"
  // and a null value.
  EXPECT_EQ(morvela::linea_de_oferta(r), "actualización: al día");
  const auto respuesta = morvela::respuesta_de_oferta(r);
  EXPECT_TRUE(respuesta.ok);
  EXPECT_TRUE(respuesta.valor.is_null());
}

TEST_F(Oferta, LosErroresDeLosPasosPasanSinCambio) {
  // A check error comes back word for word, and the download step is never called.
  pasos.consulta = base::fallo("El manifiesto de versión no se entiende: x");
  auto r = ofrecer();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "El manifiesto de versión no se entiende: x");
  EXPECT_EQ(pasos.descargas, 0);
  EXPECT_EQ(morvela::linea_de_oferta(r), "actualización: El manifiesto de versión no se entiende: x");
  const auto respuesta = morvela::respuesta_de_oferta(r);
  EXPECT_FALSE(respuesta.ok);
  EXPECT_EQ(respuesta.error, "El manifiesto de versión no se entiende: x");

  pasos.consulta = std::optional<Manifiesto>(NUEVO);
  // A download error ends the flow before any dialog or process.
  pasos.descarga = base::fallo("El instalador descargado no coincide");
  r = ofrecer();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "El instalador descargado no coincide");
  EXPECT_TRUE(app.dialogos.empty());
  EXPECT_TRUE(sistema.procesos.empty());
}

TEST_F(Oferta, DespuesDevuelveElManifiestoYNoIniciaNada) {
  const auto r = ofrecer();
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r.valor());
  // Without acceptance the flow still yields the manifest, and nothing is started or exited.
  EXPECT_EQ(*r.valor(), NUEVO);
  ASSERT_EQ(app.dialogos.size(), 1u);
  EXPECT_EQ(app.dialogos[0].titulo, "Actualización de Morvela Lite");
  EXPECT_EQ(app.dialogos[0].boton_aceptar, "Actualizar ahora");
  EXPECT_EQ(app.dialogos[0].boton_cancelar, "Después");
  EXPECT_TRUE(sistema.procesos.empty());
  EXPECT_TRUE(app.salidas.empty());
  EXPECT_EQ(morvela::linea_de_oferta(r), "actualización: ofrecida la 1.2.0");

  // The page gets the record as read, notes untrimmed, keys in the record's order.
  const auto respuesta = morvela::respuesta_de_oferta(r);
  ASSERT_TRUE(respuesta.ok);
  EXPECT_EQ(respuesta.valor.dump(),
            R"({"version":"1.2.0","url":"https://descargas.example/s.exe","sha256":")" + DIGESTO +
                R"(","bytes":42,"notas":"  Mejoras\n","publicada":"2024-05-01"})");
  // A record with only the required fields set writes bytes 0 and empty strings, so all six keys
  // are always present.
  Manifiesto requeridos;
  requeridos.version = "2";
  requeridos.url = "u";
  requeridos.sha256 = "s";
  const auto sin_opcionales = morvela::respuesta_de_oferta(std::optional<Manifiesto>(requeridos));
  EXPECT_EQ(sin_opcionales.valor.dump(), R"({"version":"2","url":"u","sha256":"s","bytes":0,"notas":"","publicada":""})");

  // Nothing is remembered: the next run offers the same version again.
  EXPECT_TRUE(ofrecer().ok());
  EXPECT_EQ(app.dialogos.size(), 2u);
}

TEST_F(Oferta, UnDialogoQueNoSePuedeMostrarCuentaComoDespues) {
  // A dialog that cannot be shown gives the same result as Después: the manifest, with no process
  // and no exit.
  app.dialogo_imposible = true;
  const auto r = ofrecer();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.valor(), NUEVO);
  EXPECT_TRUE(sistema.procesos.empty());
  EXPECT_TRUE(app.salidas.empty());
}

TEST_F(Oferta, AceptarIniciaElInstaladorConSusDosArgumentosYSaleConCero) {
  app.respuesta_dialogo = [](const plataforma::Dialogo&) { return true; };
  const auto r = ofrecer();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.valor(), NUEVO);
  ASSERT_EQ(sistema.procesos.size(), 1u);
  EXPECT_EQ(sistema.procesos[0].first, INSTALADOR);
  // The installer path comes from the download step, with exactly these two arguments in this
  // order.
  EXPECT_EQ(sistema.procesos[0].second, (std::vector<std::string>{"/ACTUALIZAR", "/RELANZAR"}));
  // contenidos holds the bytes of the file started; it matches CONTENIDO, so what started is the
  // verified content.
  EXPECT_EQ(sistema.contenidos, std::vector<std::string>{CONTENIDO});
  EXPECT_EQ(app.salidas, std::vector<int>{0});
}

// After "Actualizar ahora" the installer is checked once more: whatever stands at its name by
// then and is not the verified file is not started, and the shell says so and goes on.
enum class Cambio { OtroContenido, Enlace, Borrado, Fifo };

struct CasoCambio {
  const char* nombre;
  Cambio cambio;
};

class OfertaCambiada : public Oferta, public testing::WithParamInterface<CasoCambio> {};

TEST_P(OfertaCambiada, NoSeIniciaYSeAnota) {
  // Each case makes its own folder so the shared INSTALADOR stays untouched; Enlace points at it.
  const falso::CarpetaTemporal carpeta;
  const fs::path ruta = carpeta.ruta() / "MorvelaLite_Setup_1.2.0.exe";
  switch (GetParam().cambio) {
    case Cambio::OtroContenido:
      std::ofstream(ruta) << "#!/bin/sh\n# otro\n";
      break;
    case Cambio::Enlace:  // to the verified bytes, even: a link is not the file verified
      fs::create_symlink(INSTALADOR, ruta);
      break;
    case Cambio::Borrado:
      break;
    case Cambio::Fifo:  // and the check does not wait for a writer
      // ASSERT_EQ returns from the test if the pipe could not be made, so later steps never meet a
      // missing path by accident.
      ASSERT_EQ(::mkfifo(ruta.c_str(), 0600), 0);
      break;
  }
  // The download step now gives the changed path, while NUEVO still carries CONTENIDO's digest.
  pasos.descarga = ruta;
  app.respuesta_dialogo = [](const plataforma::Dialogo&) { return true; };
  // The re-check's one stderr line is captured and compared in full.
  testing::internal::CaptureStderr();
  const auto r = ofrecer();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[cascaron] actualización: el instalador " + ruta.string() + " cambió después de verificarlo; no se inicia\n");
  ASSERT_FALSE(r.ok());
  // The page's error speaks of a digest mismatch for every kind of change, a missing file
  // included; only the log line names the path.
  EXPECT_EQ(r.error(), "El instalador descargado no coincide con el publicado (SHA-256); no se instala.");
  EXPECT_TRUE(sistema.procesos.empty());
  EXPECT_TRUE(app.salidas.empty());
}

INSTANTIATE_TEST_SUITE_P(Casos, OfertaCambiada,
                         testing::Values(CasoCambio{"otro_contenido", Cambio::OtroContenido},
                                         CasoCambio{"enlace", Cambio::Enlace}, CasoCambio{"borrado", Cambio::Borrado},
                                         CasoCambio{"fifo", Cambio::Fifo}),
                         [](const auto& info) { return std::string(info.param.nombre); });

TEST_F(Oferta, UnInstaladorQueNoArrancaDaElTextoDelSistemaYNoSale) {
  app.respuesta_dialogo = [](const plataforma::Dialogo&) { return true; };
  // The start fails with this text, which is appended after "No se pudo abrir el instalador: ";
  // the program does not exit.
  sistema.error_proceso = "Permission denied";
  const auto r = ofrecer();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No se pudo abrir el instalador: Permission denied");
  EXPECT_EQ(morvela::linea_de_oferta(r), "actualización: No se pudo abrir el instalador: Permission denied");
  EXPECT_TRUE(app.salidas.empty());
}

TEST_F(Oferta, EnElHiloPrincipalSeNiegaSinConsultar) {
  // Called on the test thread, which the fixture treats as the main thread: the flow refuses
  // before calling the check step.
  const auto r = morvela::ofrecer_actualizacion(app, pasos.pasos());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(pasos.consultas, 0);
}

// A second caller while a run is on gets that run's outcome: one check, one download, one dialog.
TEST_F(Oferta, UnSegundoLlamanteEsperaLaCorridaEnCursoYRecibeSuResultado) {
  // A gate held inside the download step keeps the first run going while a second caller arrives.
  std::promise<void> compuerta;
  std::shared_future<void> abierta = compuerta.get_future().share();
  auto base = pasos.pasos();
  morvela::PasosOferta retenidos{base.consultar, [&](const Manifiesto& m) {
                                   auto r = base.descargar(m);
                                   abierta.wait();
                                   return r;
                                 }};
  auto correr = [&] { return morvela::ofrecer_actualizacion(app, retenidos); };
  auto primero = std::async(std::launch::async, correr);
  while (pasos.descargas == 0) std::this_thread::sleep_for(1ms);
  auto segundo = std::async(std::launch::async, correr);
  // For at least 300 ms the second caller waits on the held run instead of starting its own.
  EXPECT_EQ(segundo.wait_for(300ms), std::future_status::timeout);
  compuerta.set_value();
  // Both futures are polled while draining, since the shared run's dialog needs the main thread's
  // queue.
  while (primero.wait_for(1ms) != std::future_status::ready || segundo.wait_for(1ms) != std::future_status::ready)
    app.ejecutar_pendientes();

  const auto r1 = primero.get(), r2 = segundo.get();
  ASSERT_TRUE(r1.ok() && r2.ok());
  EXPECT_EQ(r1.valor(), NUEVO);
  EXPECT_EQ(r2.valor(), NUEVO);
  // One check, one download and one dialog served both callers, and each got the manifest.
  EXPECT_EQ(pasos.consultas, 1);
  EXPECT_EQ(pasos.descargas, 1);
  EXPECT_EQ(app.dialogos.size(), 1u);
}

struct CasoMensaje {
  const char* nombre;
  std::string notas;
  std::string esperado;
};

class MensajeOferta : public testing::TestWithParam<CasoMensaje> {};

TEST_P(MensajeOferta, ParrafosSeparadosPorDosSaltos) {
  Manifiesto m = NUEVO;
  m.notas = GetParam().notas;
  EXPECT_EQ(morvela::dialogo_oferta(m).mensaje, GetParam().esperado);
}

// The message is PRIMERO, then the trimmed notes if any, then CIERRE, joined by blank lines. Notes
// made only of whitespace, U+3000 and U+00A0 included, count as empty, and the blank line inside
// the notes stays.
INSTANTIATE_TEST_SUITE_P(
    Notas, MensajeOferta,
    testing::Values(CasoMensaje{"vacias", "", PRIMERO + "\n\n" + CIERRE},
                    CasoMensaje{"solo_blancos", " \t\r\n\u3000 ", PRIMERO + "\n\n" + CIERRE},
                    CasoMensaje{"con_blancos_alrededor", "\n  Arreglos\n\nvarios \u00a0",
                                PRIMERO + "\n\nArreglos\n\nvarios\n\n" + CIERRE}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST(BucleActualizacion, VeinteSegundosYLuegoSeisHorasDesdeElFinDeCadaCorrida) {
  // The wait callback gets each delay, and returning false stops the loop. Each run moves a fake
  // clock 5000 s ahead. First wait 20 s, so run one starts at 20 and ends at 5020. The next wait
  // is 21 600 s (six hours), so run two starts at 26 620: the delay counts from a run's end. The
  // fourth wait is refused, so there are three runs.
  long reloj = 0;
  std::vector<long> esperas, comienzos;
  std::vector<ResultadoOferta> resultados{std::optional<Manifiesto>(), std::optional<Manifiesto>(NUEVO),
                                          base::fallo("sin red")};
  testing::internal::CaptureStderr();
  morvela::repetir_actualizaciones(
      [&](std::chrono::seconds s) {
        if (esperas.size() == 3) return false;
        esperas.push_back(s.count());
        reloj += s.count();
        return true;
      },
      [&] {
        comienzos.push_back(reloj);
        reloj += 5'000;  // the user leaves the dialog open for a while
        // comienzos.size() − 1 is this run's index into resultados.
        return resultados[comienzos.size() - 1];
      });
  // One stderr line per run, whatever its outcome: up to date, the version offered, or the error
  // text.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[cascaron] actualización: al día\n"
            "[cascaron] actualización: ofrecida la 1.2.0\n"
            "[cascaron] actualización: sin red\n");
  EXPECT_EQ(esperas, (std::vector<long>{20, 21'600, 21'600}));
  EXPECT_EQ(comienzos, (std::vector<long>{20, 20 + 5'000 + 21'600, 20 + 2 * (5'000 + 21'600)}));
}

// The manifest's version and an error's text come from the server: each run still writes one line.
TEST(BucleActualizacion, UnaLineaPorCorridaAunqueElServidorMetaSaltos) {
  Manifiesto falso = NUEVO;
  // A version holding a newline, which would start a second line that looks like a run's own.
  falso.version = "9.9.9\n+    0.4s actualización: al día";
  std::vector<ResultadoOferta> resultados{std::optional<Manifiesto>(falso), base::fallo("503\r\nx")};
  std::size_t corridas = 0;
  testing::internal::CaptureStderr();
  // Waits go on until both results are used; corridas++ picks each in turn.
  morvela::repetir_actualizaciones([&](std::chrono::seconds) { return corridas < resultados.size(); },
                                   [&] { return resultados[corridas++]; });
  // Newline and carriage return come out as the two-character escapes \n and \r, so each run stays
  // on one line.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[cascaron] actualización: ofrecida la 9.9.9\\n+    0.4s actualización: al día\n"
            "[cascaron] actualización: 503\\r\\nx\n");
}

TEST(BuscarActualizacion, CorreElFlujoFueraDelHiloQueLlamaYNoEscribeNada) {
  // The answer comes through a promise because the flow runs on a thread of its own.
  std::promise<plataforma::RespuestaComando> respuesta;
  std::thread::id hilo_del_flujo;
  testing::internal::CaptureStderr();
  morvela::buscar_actualizacion(
      [&]() -> ResultadoOferta {
        hilo_del_flujo = std::this_thread::get_id();
        return base::fallo("sin red");
      },
      [&](plataforma::RespuestaComando r) { respuesta.set_value(std::move(r)); });
  auto futuro = respuesta.get_future();
  // A bounded wait, so a flow that never answers fails the test instead of hanging it.
  ASSERT_EQ(futuro.wait_for(60s), std::future_status::ready);
  const auto r = futuro.get();
  // Unlike repetir_actualizaciones, this path logs nothing; the error goes only into the response.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "sin red");
  EXPECT_NE(hilo_del_flujo, std::this_thread::get_id());
}

// Set-up starts the update thread once the window exists, and not when it could not be made.
TEST(ConfigurarApp, IniciaElHiloDeActualizacionesSoloConVentana) {
  // The system object outlives both app scopes, so the threads it records can be checked after
  // each app is destroyed.
  falso::SistemaFalso sistema;
  testing::internal::CaptureStderr();
  {
    falso::AplicacionFalsa app;
    EXPECT_TRUE(morvela::configurar_app(app).ok());
  }
  ASSERT_EQ(sistema.hilos.size(), 1u);
  // Exactly one thread was started, under the name "update thread".
  EXPECT_EQ(sistema.hilos[0].first, "update thread");
  {
    falso::AplicacionFalsa app;
    // When the window cannot be made, set-up fails and no second thread is added.
    app.error_crear_ventana = "sin pantalla";
    EXPECT_FALSE(morvela::configurar_app(app).ok());
  }
  (void)testing::internal::GetCapturedStderr();
  EXPECT_EQ(sistema.hilos.size(), 1u);
}

// A thread that cannot be started leaves a line, and the shell goes on without scheduled checks.
TEST(ConfigurarApp, SinHiloDeActualizacionesLoDiceYSigue) {
  falso::SistemaFalso sistema;
  // Thread creation fails with this text; set-up still succeeds and writes a line.
  sistema.error_hilo = "Resource temporarily unavailable";
  falso::AplicacionFalsa app;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(morvela::configurar_app(app).ok());
  const std::string salida = testing::internal::GetCapturedStderr();
  // Searched for rather than compared in full, since set-up may write other lines too.
  EXPECT_NE(salida.find("[cascaron] actualización: no se pudo iniciar el hilo de actualizaciones: "
                        "Resource temporarily unavailable\n"),
            std::string::npos)
      << salida;
  EXPECT_TRUE(sistema.hilos.empty());
}

}  // namespace
