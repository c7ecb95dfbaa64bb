/*
 * Tests the download handling: notacion_depuracion writes an optional path in debug notation,
 * carpeta_descargas picks the system downloads folder or falls back to XDG_RUNTIME_DIR, and
 * al_descargar handles two event kinds. A requested download is moved to a new file of its own in
 * that folder, and a finished one is logged to stderr and shown only when it succeeded with a
 * path.
 */
#include "main/descargas.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "archivos_prueba.h"
#include "entorno.h"
#include "falso.h"

namespace fs = std::filesystem;
using falso::CarpetaTemporal;
using prueba::carpeta_imposible;

TEST(NotacionDepuracion, SomeConEscapesONone) {
  struct Caso {
    std::optional<fs::path> ruta;
    const char* esperado;
  } casos[] = {
      {std::nullopt, "None"},
      {fs::path("/home/ana/Descargas/ñandú.pdf"), "Some(\"/home/ana/Descargas/ñandú.pdf\")"},
      {fs::path("C:\\Users\\Ana\\Downloads\\a.pdf"), "Some(\"C:\\\\Users\\\\Ana\\\\Downloads\\\\a.pdf\")"},
      {fs::path("di \"hola\".txt"), "Some(\"di \\\"hola\\\".txt\")"},
      {fs::path("a\tb\nc\rd\x01" "e\x7f"), "Some(\"a\\tb\\nc\\rd\\u{1}e\\u{7f}\")"},
      {fs::path(std::string("a\0b", 3)), "Some(\"a\\0b\")"},
      {fs::path("a\xFF" "b"), "Some(\"a\xEF\xBF\xBD" "b\")"},
  };
  for (const auto& c : casos) EXPECT_EQ(morvela::notacion_depuracion(c.ruta), c.esperado) << c.esperado;
}

TEST(CarpetaDescargas, LaDelSistemaOLaTemporal) {
  falso::SistemaFalso sistema;
  falso::VariableEntorno runtime("XDG_RUNTIME_DIR", "/run/user/1000");
  sistema.descargas = "/home/ana/Descargas";
  EXPECT_EQ(morvela::carpeta_descargas(), "/home/ana/Descargas");
  sistema.descargas.reset();
  // With no system folder the fallback is XDG_RUNTIME_DIR, set here so the result is fixed.
  EXPECT_EQ(morvela::carpeta_descargas(), "/run/user/1000");
}

class AlDescargar : public testing::Test {
 protected:
  // ventana is declared after app, so app is already built when anadir_ventana runs; every
  // download lands in the temporary folder.
  AlDescargar() : ventana(app.anadir_ventana("main")) { sistema.descargas = carpeta.ruta(); }

  plataforma::EventoDescarga solicitada(const fs::path& propuesta) {
    plataforma::EventoDescarga e;
    e.tipo = plataforma::EventoDescarga::Tipo::Solicitada;
    e.url = "https://otro.example/archivo";
    e.destino = propuesta;
    return e;
  }

  CarpetaTemporal carpeta;
  falso::SistemaFalso sistema;
  falso::AplicacionFalsa app;
  falso::VentanaFalsa& ventana;
};

// Cases share one folder and run in order, so names collide on purpose: ':' becomes '-', a repeat
// gets " (2)" before the extension, and "..", "" and "/" have no usable name and become
// "descarga", numbered on as they repeat.
TEST_F(AlDescargar, CadaDescargaTieneSuArchivoEnDescargas) {
  struct Caso {
    fs::path propuesta;
    const char* nombre;
  } casos[] = {
      {"/tmp/motor/informe:final.pdf", "informe-final.pdf"},
      {"/tmp/motor/informe:final.pdf", "informe-final (2).pdf"},
      {"/tmp/motor/..", "descarga"},
      {"", "descarga (2)"},
      {"/", "descarga (3)"},
      {"solo-nombre.txt", "solo-nombre.txt"},
  };
  for (const auto& c : casos) {
    auto e = solicitada(c.propuesta);
    EXPECT_TRUE(morvela::al_descargar(ventana, e));
    EXPECT_EQ(e.destino, carpeta.ruta() / c.nombre) << c.propuesta;
    // The file is created right away, which reserves the name for the next case.
    EXPECT_TRUE(fs::is_regular_file(e.destino));
  }
  // The engine's proposed directory is never created.
  EXPECT_FALSE(fs::exists("/tmp/motor"));
}

TEST_F(AlDescargar, SinArchivoPropioLaDescargaNoSigue) {
  sistema.descargas = carpeta_imposible(carpeta);
  auto e = solicitada("/tmp/motor/a.pdf");
  EXPECT_FALSE(morvela::al_descargar(ventana, e));
  // When no file can be created the download is refused and the proposed destination is left as it
  // was.
  EXPECT_EQ(e.destino, "/tmp/motor/a.pdf");
}

TEST_F(AlDescargar, AlTerminarEscribeLaLineaYMuestraSoloLoLogrado) {
  struct Caso {
    bool exito;
    std::optional<fs::path> ruta;
    const char* linea;
    bool muestra;
  } casos[] = {
      {true, fs::path("/home/ana/Descargas/a b.pdf"),
       "[cascaron] descarga terminada ok=true Some(\"/home/ana/Descargas/a b.pdf\")\n", true},
      {false, fs::path("/home/ana/Descargas/a.pdf"),
       "[cascaron] descarga terminada ok=false Some(\"/home/ana/Descargas/a.pdf\")\n", false},
      {true, std::nullopt, "[cascaron] descarga terminada ok=true None\n", false},
  };
  for (const auto& c : casos) {
    // sistema lives across cases, so earlier shows are cleared first.
    sistema.mostrados.clear();
    plataforma::EventoDescarga e;
    e.tipo = plataforma::EventoDescarga::Tipo::Terminada;
    e.ruta = c.ruta;
    e.exito = c.exito;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(morvela::al_descargar(ventana, e));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.linea);
    // Shown only when ok=true and a path is present; the line is written in every case.
    EXPECT_EQ(sistema.mostrados, c.muestra ? std::vector<fs::path>{*c.ruta} : std::vector<fs::path>{});
  }
}
