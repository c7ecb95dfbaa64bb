// The whole offer with the real steps against the compiled-in download site, up to the start of
// the installer through the fake system.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <string>

#include "actualizacion_apoyo.h"

namespace {

using namespace morvela::pruebas::actualizacion;

// The whole offer with the real steps against the compiled-in download site.
class OfrecerActualizacion : public ::testing::Test {
 protected:
  void SetUp() override {
    responder_texto(servidor.rutas(), RUTA_MANIFIESTO, 200,
                    manifiesto_json(VERSION, origen + ruta_instalador, DIGESTO_CUERPO));
    servidor.rutas().Get(ruta_instalador, [](const httplib::Request&, httplib::Response& respuesta) {
      respuesta.set_content(CUERPO, "application/octet-stream");
    });
    const int puerto = std::stoi(origen.substr(origen.rfind(':') + 1));
    ASSERT_NE(iniciar(servidor, puerto, std::string(morvela::HOST_DESCARGAS)), 0)
        << origen << " is taken by a process that does not hold " << morvela::pruebas::ruta_cerrojo_puertos();
  }

  morvela::ResultadoOferta ofrecer() {
    auto hecho = std::async(std::launch::async, [&] { return morvela::ofrecer_actualizacion(app); });
    while (hecho.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) app.ejecutar_pendientes();
    app.ejecutar_pendientes();  // the request to end, posted as the run ended
    return hecho.get();
  }

  // The offer ends with the mismatch text, nothing started and the shell still running.
  void no_se_inicia(const morvela::ResultadoOferta& r) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "El instalador descargado no coincide con el publicado (SHA-256); no se instala.");
    EXPECT_TRUE(sistema.procesos.empty());
    EXPECT_TRUE(app.salidas.empty());
  }

  int descargas() const {
    int cuantas = 0;
    for (const auto& vista : servidor.peticiones()) cuantas += vista.ruta == ruta_instalador;
    return cuantas;
  }

  ServidorHttps servidor;
  const std::string origen{morvela::URL_MANIFIESTO.substr(0, morvela::URL_MANIFIESTO.find('/', 8))};
  const std::string ruta_instalador = "/descargas/windows/MorvelaLite_Setup_" + VERSION + ".exe";
  falso::CarpetaTemporal temporal;
  const falso::VariableEntorno local{"LOCALAPPDATA", temporal.ruta().string()};
  const fs::path instalador = temporal.ruta() / "Olvex Software" / "Morvela Lite" / "actualizaciones" /
                              ("MorvelaLite_Setup_" + VERSION + ".exe");
  falso::SistemaFalso sistema;
  falso::AplicacionFalsa app;
};

// "Después" leaves the verified installer in the update folder, and accepting later starts that
// file without a second download.
TEST_F(OfrecerActualizacion, DespuesDejaElInstaladorYAceptarLoIniciaSinDescargarOtraVez) {
  auto despues = ofrecer();
  ASSERT_TRUE(despues.ok()) << despues.error();
  ASSERT_TRUE(despues.valor());
  EXPECT_EQ(despues.valor()->version, VERSION);
  EXPECT_EQ(falso::leer_archivo(instalador), CUERPO);
  EXPECT_TRUE(sistema.procesos.empty());

  app.respuesta_dialogo = [](const plataforma::Dialogo&) { return true; };
  auto aceptada = ofrecer();
  ASSERT_TRUE(aceptada.ok()) << aceptada.error();
  EXPECT_EQ(app.dialogos.size(), 2u);
  ASSERT_EQ(sistema.procesos.size(), 1u);
  EXPECT_EQ(sistema.procesos[0].first, instalador);
  EXPECT_TRUE(sistema.contenidos.at(0) == CUERPO) << "what was started is not the verified installer";
  EXPECT_EQ(app.salidas, std::vector<int>{0});
  EXPECT_EQ(descargas(), 1);
}

// The installer is checked again at the moment it is started: one swapped in while the user
// reads the dialog is not started, and the shell goes on running.
TEST_F(OfrecerActualizacion, UnInstaladorCambiadoConElDialogoAbiertoNoSeInicia) {
  app.respuesta_dialogo = [this](const plataforma::Dialogo&) {
    const fs::path otro = instalador.parent_path() / "otro";
    escribir(otro, "#!/bin/sh\necho suplantado\n", fs::perms::owner_all);
    fs::rename(otro, instalador);
    return true;
  };
  no_se_inicia(ofrecer());
}

// At the start the installer is checked once more: one that is no longer only the user's is not
// started, whatever bytes it holds.
class OfrecerActualizacionAjeno : public OfrecerActualizacion, public ::testing::WithParamInterface<CasoAjeno> {};

TEST_P(OfrecerActualizacionAjeno, NoSeIniciaYDaElTextoDeLaDiferencia) {
  if (!se_puede(GetParam().ajeno)) GTEST_SKIP() << "giving a file to another user takes root";
  app.respuesta_dialogo = [this](const plataforma::Dialogo&) {
    hacer_ajeno(GetParam().ajeno, instalador, temporal.ruta() / "otro-nombre");
    return true;
  };
  no_se_inicia(ofrecer());
}

INSTANTIATE_TEST_SUITE_P(Casos, OfrecerActualizacionAjeno, CASOS_AJENOS,
                         [](const auto& info) { return std::string(info.param.nombre); });

// A writer who still reaches the installer's bytes (its owner's other programs, a descriptor
// opened for writing before) changes them after the last digest, as the start begins: what
// starts must still be the verified installer.
TEST_F(OfrecerActualizacion, LoQueSeEscribeTrasElUltimoResumenNoEsLoQueSeInicia) {
  app.respuesta_dialogo = [](const plataforma::Dialogo&) { return true; };
  sistema.al_iniciar = [this] {
    const int fd = ::open(instalador.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(::pwrite(fd, "#!/bin/sh\nid\n\n", 14, 0), 14);
    ::close(fd);
  };
  const auto r = ofrecer();
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(sistema.procesos.size(), 1u);
  EXPECT_EQ(sistema.procesos[0].first, instalador) << "the installer does not see its own path";
  EXPECT_TRUE(sistema.contenidos.at(0) == CUERPO) << "what was started is not the verified installer";
  EXPECT_EQ(falso::leer_archivo(instalador).substr(0, 14), "#!/bin/sh\nid\n\n");
}

}  // namespace
