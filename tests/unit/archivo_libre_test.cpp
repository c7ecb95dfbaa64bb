/*
 * Tests ruta_libre, which picks a name in a folder that no entry holds yet and creates it empty,
 * and guardar_archivo_libre, which writes bytes under such a name. Each test makes a fresh
 * CarpetaTemporal, fills it with ocupar or ocupar_todos, then checks the chosen path or the
 * system's error text. The expectations fix the naming order: the plain name first, then " (2)" up
 * to " (999)" placed before the last extension, then a name that carries the process id. The
 * failure cases check that nothing already there changes and that no half-written file stays
 * behind.
 */
#include "main/archivo_libre.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
  // An entry ending in a slash becomes an empty folder named without the slash, so a case can take
  // a name with something that is not a file.
  for (const std::string& n : nombres) {
    if (!n.empty() && n.back() == '/') fs::create_directory(carpeta / n.substr(0, n.size() - 1));
    else crear(carpeta / n, "ya estaba");
  }
}

// Takes the plain name and every numbered name from 2 to 999, for example "informe.pdf", "informe
// (2).pdf" through "informe (999).pdf", so ruta_libre has only its last resort left.
void ocupar_todos(const fs::path& carpeta, const std::string& raiz, const std::string& extension) {
  crear(carpeta / (raiz + extension));
  for (int i = 2; i <= 999; ++i) crear(carpeta / (raiz + " (" + std::to_string(i) + ")" + extension));
}

// The name expected once all 999 numbered names are taken: the root, a space, this process's id,
// then the extension.
std::string ultimo_recurso(const std::string& raiz, const std::string& extension) {
  return raiz + " " + std::to_string(::getpid()) + extension;
}

}  // namespace

// The first free number wins, so with (3) taken but (2) free the answer is (2). The number goes
// before the last dot only, so "archivo.tar.gz" becomes "archivo.tar (2).gz". A name with no dot,
// or with only a leading dot, gets the number at the end.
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
    // A new folder for each case, so one case's entries never reach the next.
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

  // Both a link to an existing file and a link to nothing count as taken, so an entry is judged by
  // the link itself and not by its target.
  fs::create_symlink(carpeta.ruta() / "informe.pdf", carpeta.ruta() / "enlace");
  fs::create_symlink(carpeta.ruta() / "no-existe", carpeta.ruta() / "roto");
  EXPECT_EQ(morvela::ruta_libre(carpeta.ruta(), "enlace").valor(), carpeta.ruta() / "enlace (2)");
  EXPECT_EQ(morvela::ruta_libre(carpeta.ruta(), "roto").valor(), carpeta.ruta() / "roto (2)");
}

// The first call creates its file, so the second call finds the name taken and answers (2).
TEST(RutaLibre, CreaElArchivoSoloParaElDuenoYNuncaDosVeces) {
  CarpetaTemporal carpeta;
  auto primera = morvela::ruta_libre(carpeta.ruta(), "informe.pdf");
  auto segunda = morvela::ruta_libre(carpeta.ruta(), "informe.pdf");
  ASSERT_TRUE(primera.ok() && segunda.ok());
  EXPECT_EQ(primera.valor(), carpeta.ruta() / "informe.pdf");
  EXPECT_EQ(segunda.valor(), carpeta.ruta() / "informe (2).pdf");
  struct stat datos;
  ASSERT_EQ(::stat(primera.valor().c_str(), &datos), 0);
  // Only the permission bits are compared; the mask drops the file-type bits.
  EXPECT_EQ(datos.st_mode & 0777, 0600u);
  EXPECT_EQ(datos.st_size, 0);
}

TEST(RutaLibre, UnEnlaceRotoNoSeSigue) {
  CarpetaTemporal carpeta;
  // The link points at a file that does not exist. Had creation followed the link, fuera.txt would
  // exist afterwards.
  fs::create_symlink(carpeta.ruta() / "fuera.txt", carpeta.ruta() / "nota.txt");
  auto r = morvela::ruta_libre(carpeta.ruta(), "nota.txt");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.valor(), carpeta.ruta() / "nota (2).txt");
  EXPECT_FALSE(fs::exists(carpeta.ruta() / "fuera.txt"));
}

TEST(RutaLibre, ConElUltimoRecursoTomadoFallaSinTocarNada) {
  CarpetaTemporal carpeta;
  ocupar_todos(carpeta.ruta(), "informe", ".pdf");
  // With even the process-id name taken, the call fails with the system's "File exists" text, and
  // the file's content "mio" stays as it was.
  crear(carpeta.ruta() / ultimo_recurso("informe", ".pdf"), "mio");
  auto r = morvela::ruta_libre(carpeta.ruta(), "informe.pdf");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "File exists (os error 17)");
  EXPECT_EQ(falso::leer_archivo(carpeta.ruta() / ultimo_recurso("informe", ".pdf")), "mio");
}

TEST(RutaLibre, SinCarpetaElErrorDelSistema) {
  CarpetaTemporal base;
  // carpeta_imposible gives a path below a regular file, so the system reports "Not a directory".
  auto r = morvela::ruta_libre(carpeta_imposible(base), "informe.pdf");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Not a directory (os error 20)");
}

TEST(GuardarArchivoLibre, EscribeJuntoAlQueYaEstaba) {
  CarpetaTemporal carpeta;
  crear(carpeta.ruta() / "nota.txt", "antes");
  // The file already there keeps "antes", and the new bytes go to the (2) name.
  auto r = morvela::guardar_archivo_libre(carpeta.ruta(), "nota.txt", "hola");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.valor(), carpeta.ruta() / "nota (2).txt");
  EXPECT_EQ(falso::leer_archivo(r.valor()), "hola");
  EXPECT_EQ(falso::leer_archivo(carpeta.ruta() / "nota.txt"), "antes");
}

TEST(GuardarArchivoLibre, UnaEscrituraAMediasNoDejaArchivo) {
  CarpetaTemporal carpeta;
  // r is declared outside the block so that it outlives the limit.
  base::Resultado<fs::path> r = base::fallo("");
  {
    // A 1000-byte limit against 5000 bytes makes the write stop part-way with "File too large".
    // The closing brace restores the limit before the checks run, and the empty folder shows the
    // partial file was removed.
    prueba::LimiteTamano limite(1000);
    r = morvela::guardar_archivo_libre(carpeta.ruta(), "grande.bin", std::string(5000, 'x'));
  }
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "File too large (os error 27)");
  EXPECT_TRUE(fs::is_empty(carpeta.ruta()));
}
