#include "main/descargas.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "archivos_prueba.h"
#include "entorno.h"
#include "falso.h"

namespace fs = std::filesystem;
using falso::CarpetaTemporal;
using prueba::carpeta_imposible;
using prueba::crear;

namespace {

// "nombre/" is a folder, anything else a file.
void ocupar(const fs::path& carpeta, const std::vector<std::string>& nombres) {
  for (const std::string& n : nombres) {
    if (!n.empty() && n.back() == '/') fs::create_directory(carpeta / n.substr(0, n.size() - 1));
    else crear(carpeta / n, "ya estaba");
  }
}

void ocupar_todos(const fs::path& carpeta, const std::string& raiz, const std::string& extension) {
  crear(carpeta / (raiz + extension));
  for (int i = 2; i <= 999; ++i) crear(carpeta / (raiz + " (" + std::to_string(i) + ")" + extension));
}

std::string ultimo_recurso(const std::string& raiz, const std::string& extension) {
  return raiz + " " + std::to_string(::getpid()) + extension;
}

}  // namespace

TEST(NombreSeguro, ReemplazaRecortaYNuncaQuedaVacio) {
  const std::string largo(300, 'x');
  struct Caso {
    std::string propuesto, esperado;
  } casos[] = {
      {"a:b/c?d.pdf", "a-b-c-d.pdf"},
      {"in\\forme|\"v2\"*<>.pdf", "in-forme--v2----.pdf"},
      {"Отчёт 日本語 ملف.pdf", "Отчёт 日本語 ملف.pdf"},
      {"", "descarga"},
      {"...", "descarga"},
      {"   ", "descarga"},
      {" ... ", "descarga"},
      {". . .", " . "},  // the dots go after the blanks, so the inner blanks stay
      {"..informe.pdf..", "informe.pdf"},
      {". a .", " a "},  // blanks go before the dots, so these stay
      {" informe.pdf ", "informe.pdf"},
      {"nombre\t", "nombre-"},  // a control character is replaced before trimming
      {"nombre\xC2\xA0", "nombre"},      // no-break space: White_Space
      {"nombre\xE2\x80\x8B", "nombre\xE2\x80\x8B"},  // zero-width space: not White_Space
      {"\x01hola\x7F\xC2\x85", "-hola--"},           // C0, DEL and C1 (U+0085) controls
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},            // not UTF-8: U+FFFD
      {"CON", "CON"},
      {largo, largo},
  };
  for (const auto& c : casos) EXPECT_EQ(morvela::nombre_seguro(c.propuesto), c.esperado) << c.propuesto;
}

TEST(RutaLibre, ElNombreOElPrimerNumeradoLibre) {
  struct Caso {
    const char* nombre;
    std::vector<std::string> ocupados;
    const char* esperado;
  } casos[] = {
      {"informe.pdf", {}, "informe.pdf"},
      {"informe.pdf", {"informe.pdf"}, "informe (2).pdf"},
      {"informe.pdf", {"informe.pdf", "informe (2).pdf"}, "informe (3).pdf"},
      {"informe.pdf", {"informe.pdf", "informe (3).pdf"}, "informe (2).pdf"},
      {"informe.pdf", {"informe.pdf/"}, "informe (2).pdf"},  // a folder counts as taken
      {"archivo.tar.gz", {"archivo.tar.gz"}, "archivo.tar (2).gz"},
      {"LEEME", {"LEEME"}, "LEEME (2)"},
      {".config", {".config"}, ".config (2)"},  // a leading dot starts no extension
  };
  for (const auto& c : casos) {
    CarpetaTemporal carpeta;
    ocupar(carpeta.ruta(), c.ocupados);
    auto r = morvela::ruta_libre(carpeta.ruta(), c.nombre);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.valor(), carpeta.ruta() / c.esperado) << c.nombre;
  }
}

TEST(RutaLibre, ConTodoTomadoElUltimoRecursoYUnEnlaceCuentaLleveADondeLleve) {
  CarpetaTemporal carpeta;
  ocupar_todos(carpeta.ruta(), "informe", ".pdf");
  auto ultimo = morvela::ruta_libre(carpeta.ruta(), "informe.pdf");
  ASSERT_TRUE(ultimo.ok()) << ultimo.error();
  EXPECT_EQ(ultimo.valor(), carpeta.ruta() / ultimo_recurso("informe", ".pdf"));

  fs::create_symlink(carpeta.ruta() / "informe.pdf", carpeta.ruta() / "enlace");
  fs::create_symlink(carpeta.ruta() / "no-existe", carpeta.ruta() / "roto");
  EXPECT_EQ(morvela::ruta_libre(carpeta.ruta(), "enlace").valor(), carpeta.ruta() / "enlace (2)");
  EXPECT_EQ(morvela::ruta_libre(carpeta.ruta(), "roto").valor(), carpeta.ruta() / "roto (2)");
}

TEST(RutaLibre, CreaElArchivoSoloParaElDuenoYNuncaDosVeces) {
  CarpetaTemporal carpeta;
  auto primera = morvela::ruta_libre(carpeta.ruta(), "informe.pdf");
  auto segunda = morvela::ruta_libre(carpeta.ruta(), "informe.pdf");
  ASSERT_TRUE(primera.ok() && segunda.ok());
  EXPECT_EQ(primera.valor(), carpeta.ruta() / "informe.pdf");
  EXPECT_EQ(segunda.valor(), carpeta.ruta() / "informe (2).pdf");
  struct stat datos;
  ASSERT_EQ(::stat(primera.valor().c_str(), &datos), 0);
  EXPECT_EQ(datos.st_mode & 0777, 0600u);
  EXPECT_EQ(datos.st_size, 0);
}

TEST(RutaLibre, UnEnlaceRotoNoSeSigue) {
  CarpetaTemporal carpeta;
  fs::create_symlink(carpeta.ruta() / "fuera.txt", carpeta.ruta() / "nota.txt");
  auto r = morvela::ruta_libre(carpeta.ruta(), "nota.txt");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.valor(), carpeta.ruta() / "nota (2).txt");
  EXPECT_FALSE(fs::exists(carpeta.ruta() / "fuera.txt"));
}

TEST(RutaLibre, ConElUltimoRecursoTomadoFallaSinTocarNada) {
  CarpetaTemporal carpeta;
  ocupar_todos(carpeta.ruta(), "informe", ".pdf");
  crear(carpeta.ruta() / ultimo_recurso("informe", ".pdf"), "mio");
  auto r = morvela::ruta_libre(carpeta.ruta(), "informe.pdf");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "File exists (os error 17)");
  EXPECT_EQ(falso::leer_archivo(carpeta.ruta() / ultimo_recurso("informe", ".pdf")), "mio");
}

TEST(RutaLibre, SinCarpetaElErrorDelSistema) {
  CarpetaTemporal base;
  auto r = morvela::ruta_libre(carpeta_imposible(base), "informe.pdf");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Not a directory (os error 20)");
}

TEST(GuardarArchivoLibre, EscribeJuntoAlQueYaEstaba) {
  CarpetaTemporal carpeta;
  crear(carpeta.ruta() / "nota.txt", "antes");
  auto r = morvela::guardar_archivo_libre(carpeta.ruta(), "nota.txt", "hola");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.valor(), carpeta.ruta() / "nota (2).txt");
  EXPECT_EQ(falso::leer_archivo(r.valor()), "hola");
  EXPECT_EQ(falso::leer_archivo(carpeta.ruta() / "nota.txt"), "antes");
}

TEST(GuardarArchivoLibre, UnaEscrituraAMediasNoDejaArchivo) {
  CarpetaTemporal carpeta;
  plataforma::Resultado<fs::path> r = plataforma::fallo("");
  {
    prueba::LimiteTamano limite(1000);
    r = morvela::guardar_archivo_libre(carpeta.ruta(), "grande.bin", std::string(5000, 'x'));
  }
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "File too large (os error 27)");
  EXPECT_TRUE(fs::is_empty(carpeta.ruta()));
}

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

TEST(LineaExplorador, UnArgumentoConLasReglasDeWindows) {
  struct Caso {
    const char* ruta;
    const char* esperado;
  } casos[] = {
      {"C:\\Users\\Ana\\Downloads\\informe.pdf", "explorer.exe /select,C:\\Users\\Ana\\Downloads\\informe.pdf"},
      {"C:\\Users\\Ana María\\Downloads\\informe final.pdf",
       "explorer.exe \"/select,C:\\Users\\Ana María\\Downloads\\informe final.pdf\""},
      {"C:\\a\tb.txt", "explorer.exe \"/select,C:\\a\tb.txt\""},
      // Backslashes are doubled only before a quote, the closing one included.
      {"C:\\mi carpeta\\", "explorer.exe \"/select,C:\\mi carpeta\\\\\""},
      {"a\\\"b", "explorer.exe /select,a\\\\\\\"b"},
      {"a \"b", "explorer.exe \"/select,a \\\"b\""},
  };
  for (const auto& c : casos) EXPECT_EQ(morvela::linea_explorador(c.ruta), c.esperado) << c.ruta;
}

TEST(CarpetaDescargas, LaDelSistemaOLaTemporal) {
  falso::SistemaFalso sistema;
  falso::VariableEntorno runtime("XDG_RUNTIME_DIR", "/run/user/1000");
  sistema.descargas = "/home/ana/Descargas";
  EXPECT_EQ(morvela::carpeta_descargas(), "/home/ana/Descargas");
  sistema.descargas.reset();
  EXPECT_EQ(morvela::carpeta_descargas(), "/run/user/1000");
}

class AlDescargar : public testing::Test {
 protected:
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
    EXPECT_TRUE(fs::is_regular_file(e.destino));
  }
  EXPECT_FALSE(fs::exists("/tmp/motor"));
}

TEST_F(AlDescargar, SinArchivoPropioLaDescargaNoSigue) {
  sistema.descargas = carpeta_imposible(carpeta);
  auto e = solicitada("/tmp/motor/a.pdf");
  EXPECT_FALSE(morvela::al_descargar(ventana, e));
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
    sistema.mostrados.clear();
    plataforma::EventoDescarga e;
    e.tipo = plataforma::EventoDescarga::Tipo::Terminada;
    e.ruta = c.ruta;
    e.exito = c.exito;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(morvela::al_descargar(ventana, e));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.linea);
    EXPECT_EQ(sistema.mostrados, c.muestra ? std::vector<fs::path>{*c.ruta} : std::vector<fs::path>{});
  }
}
