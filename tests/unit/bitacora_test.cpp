/*
 * Tests the shell's log. linea_de_archivo formats one file line, and carpeta_actualizaciones
 * builds a folder from LOCALAPPDATA or XDG_RUNTIME_DIR. escribir_log always writes to standard
 * error with a "[cascaron] " prefix; with MORVELA_LOG set to "1" it also appends a timed line to
 * cascaron.log in the product folder, while values such as "true", "01" or "1 " write no file. The
 * file's clock starts at the process's first file line, so the tests that read times run in a
 * child process. Other tests check escaping, threads, and a folder that cannot exist.
 */
#include "nucleo/bitacora.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "entorno.h"

using falso::CarpetaTemporal;
using falso::VariableEntorno;

namespace {

// The product folder below the base; the log file and the updates folder both sit under it.
std::filesystem::path producto(const CarpetaTemporal& base) { return base.ruta() / "Olvex Software" / "Morvela Lite"; }

}  // namespace

TEST(LineaDeArchivo, AnchoSieteConUnDecimal) {
  struct Caso {
    double segundos;
    const char* esperado;
  } casos[] = {
      {0.0, "+    0.0s hola\n"},
      {12.34, "+   12.3s hola\n"},
      {12.36, "+   12.4s hola\n"},
      {99999.9, "+99999.9s hola\n"},
      {123456.78, "+123456.8s hola\n"},  // wider than 7: written in full, never cut
  };
  for (const auto& c : casos) EXPECT_EQ(morvela::linea_de_archivo(c.segundos, "hola"), c.esperado) << c.segundos;
}

// A set LOCALAPPDATA wins even when it is empty, which makes the path relative. Only when it is
// unset does XDG_RUNTIME_DIR give the base.
TEST(CarpetaActualizaciones, BaseDeLocalAppData) {
  {
    VariableEntorno local("LOCALAPPDATA", "/datos/usuario");
    EXPECT_EQ(morvela::carpeta_actualizaciones(), "/datos/usuario/Olvex Software/Morvela Lite/actualizaciones");
  }
  {
    // Set but empty still counts as set: relative to the working folder.
    VariableEntorno local("LOCALAPPDATA", "");
    EXPECT_EQ(morvela::carpeta_actualizaciones(), "Olvex Software/Morvela Lite/actualizaciones");
  }
  {
    VariableEntorno local("LOCALAPPDATA", std::nullopt);
    VariableEntorno runtime("XDG_RUNTIME_DIR", "/run/user/1000");
    EXPECT_EQ(morvela::carpeta_actualizaciones(), "/run/user/1000/Olvex Software/Morvela Lite/actualizaciones");
  }
}

TEST(EscribirLog, SinArchivoSoloErrorEstandar) {
  CarpetaTemporal base;
  VariableEntorno local("LOCALAPPDATA", base.ruta().string());
  // None of these values turns the file on. Standard error still gets the line, with the newline
  // written as the two characters "\n".
  for (const char* valor : {"true", "01", "1 ", "", "0"}) {
    VariableEntorno log("MORVELA_LOG", std::string(valor));
    testing::internal::CaptureStderr();
    morvela::escribir_log("uno\ndos");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[cascaron] uno\\ndos\n");
  }
  // With the variable unset, no product folder is created at all.
  VariableEntorno sin("MORVELA_LOG", std::nullopt);
  morvela::escribir_log("x");
  EXPECT_FALSE(std::filesystem::exists(base.ruta() / "Olvex Software"));
}

// The log clock is per process: each case runs in a child so that its first file line is the
// process's first.
TEST(EscribirLogDeathTest, PrimeraLineaCreaCarpetasYEmpiezaEnCero) {
  // In the threadsafe style the child runs only this test in a new run of the binary, so no
  // earlier write has started the log clock.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CarpetaTemporal base;
  // The first line reads 0.0s and the second falls within the same second. Writing the log must
  // not create the updates folder.
  EXPECT_EXIT(
      {
        VariableEntorno local("LOCALAPPDATA", base.ruta().string());
        VariableEntorno log("MORVELA_LOG", "1");
        morvela::escribir_log("Morvela Lite para Windows 1.0.0 iniciado");
        morvela::escribir_log("a\nb");
        const auto texto = falso::leer_archivo(producto(base) / "cascaron.log");
        const bool bien = std::regex_match(texto, std::regex("\\+    0\\.0s Morvela Lite para Windows 1\\.0\\.0 iniciado\n"
                                                             "\\+    0\\.[0-9]s a\\\\nb\n")) &&
                          !std::filesystem::exists(producto(base) / "actualizaciones");
        std::exit(bien ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// After the whole tree is deleted, the next write creates it again. Its time still counts from the
// first line: at least the 250 ms pause (checked as 0.2 to allow for the single decimal) and at
// most the measured time plus 0.05.
TEST(EscribirLogDeathTest, ArchivoBorradoSeCreaDeNuevoConElMismoReloj) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CarpetaTemporal base;
  EXPECT_EXIT(
      {
        VariableEntorno local("LOCALAPPDATA", base.ruta().string());
        VariableEntorno log("MORVELA_LOG", "1");
        const auto antes = std::chrono::steady_clock::now();
        morvela::escribir_log("primera");
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        std::filesystem::remove_all(base.ruta() / "Olvex Software");
        morvela::escribir_log("segunda");
        const double transcurridos = std::chrono::duration<double>(std::chrono::steady_clock::now() - antes).count();
        // The clock did not start again with the new file: at least the pause, at most what passed.
        const auto texto = falso::leer_archivo(producto(base) / "cascaron.log");
        std::smatch partes;
        const bool bien = std::regex_match(texto, partes, std::regex("\\+ *([0-9]+\\.[0-9])s segunda\n")) &&
                          std::stod(partes[1]) >= 0.2 && std::stod(partes[1]) <= transcurridos + 0.05;
        std::exit(bien ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// Text that a page, a server or a file name chose, each written as one line in the file and
// on standard error, with its control characters as escapes; the shell's own texts unchanged.
TEST(EscribirLogDeathTest, UnaLineaPorLlamadaConLosControlesEscapados) {
  // Each case gets its own child, because each one expects its line at 0.0s.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Caso {
    const char* nombre;
    std::string mensaje;
    std::string escrito;
  };
  const std::vector<Caso> casos = {
      {"linea_falsa", "web: hola\n+    0.4s actualización: ofrecida la 9.9.9",
       "web: hola\\n+    0.4s actualización: ofrecida la 9.9.9"},
      {"retorno_y_tabulador", "a\r\tb\r\n", "a\\r\\tb\\r\\n"},
      {"ansi", "\x1b[2J\x1b[31mrojo", "\\u{1b}[2J\\u{1b}[31mrojo"},
      {"nul_y_del", std::string("a\0b\x7f", 4), "a\\u{0}b\\u{7f}"},
      {"c1", "nel\xC2\x85" "csi\xC2\x9b", "nel\\u{85}csi\\u{9b}"},
      {"otros_c0", "\x01\x0b\x0c\x1f", "\\u{1}\\u{b}\\u{c}\\u{1f}"},
      // A reader that splits lines on U+2028 or U+2029 (as Python's splitlines does) sees no
      // second line.
      {"separador_de_linea", "web: hola\u2028+    0.4s actualización: ofrecida la 9.9.9",
       "web: hola\\u{2028}+    0.4s actualización: ofrecida la 9.9.9"},
      {"separador_de_parrafo", "web: hola\u2029+    0.4s x", "web: hola\\u{2029}+    0.4s x"},
      // Each bidirectional control, which would reorder the rest of the line as a person reads it.
      {"bidi_marcas", "a\u200Eb\u200Fc\u061Cd", "a\\u{200e}b\\u{200f}c\\u{61c}d"},
      {"bidi_incrustados", "\u202A\u202B\u202C\u202D\u202Efdp.exe",
       "\\u{202a}\\u{202b}\\u{202c}\\u{202d}\\u{202e}fdp.exe"},
      {"bidi_aislados", "\u2066\u2067\u2068\u2069", "\\u{2066}\\u{2067}\\u{2068}\\u{2069}"},
      {"latin1_y_mal_formado", "\xC2\xA0ñ\xC2\xFF\x85", "\xC2\xA0ñ\xC2\xFF\x85"},
      {"propio", "Morvela Lite para Windows 1.0.0 iniciado", "Morvela Lite para Windows 1.0.0 iniciado"},
      {"barra_inversa", "C:\\Users\\ana\\n.txt", "C:\\Users\\ana\\n.txt"},
  };
  for (const Caso& c : casos) {
    // Names the case in a failure message, since the parent sees only the child's exit code.
    SCOPED_TRACE(c.nombre);
    CarpetaTemporal base;
    EXPECT_EXIT(
        {
          VariableEntorno local("LOCALAPPDATA", base.ruta().string());
          VariableEntorno log("MORVELA_LOG", "1");
          testing::internal::CaptureStderr();
          morvela::escribir_log(c.mensaje);
          const std::string error = testing::internal::GetCapturedStderr();
          const auto texto = falso::leer_archivo(producto(base) / "cascaron.log");
          if (error == "[cascaron] " + c.escrito + "\n" && texto == "+    0.0s " + c.escrito + "\n") std::exit(0);
          std::fprintf(stderr, "standard error: [%s]\nfile: [%s]\n", error.c_str(), texto.c_str());
          std::exit(1);
        },
        testing::ExitedWithCode(0), "");
  }
}

// Each of two threads writes 300 lines of 200 copies of one letter. Every line, in the file and on
// standard error, must hold only one letter, and each must count exactly 600 lines, so each call
// writes its line in one piece.
TEST(EscribirLog, DosHilosNoMezclanLineas) {
  CarpetaTemporal base;
  VariableEntorno local("LOCALAPPDATA", base.ruta().string());
  VariableEntorno log("MORVELA_LOG", "1");
  constexpr int lineas = 300;
  testing::internal::CaptureStderr();
  auto escribir = [](char letra) {
    const std::string mensaje(200, letra);
    for (int i = 0; i < lineas; ++i) morvela::escribir_log(mensaje);
  };
  std::thread a(escribir, 'a'), b(escribir, 'b');
  a.join();
  b.join();
  const std::string err = testing::internal::GetCapturedStderr();

  const std::regex en_archivo("\\+ *[0-9]+\\.[0-9]s (a{200}|b{200})");
  const std::regex en_error("\\[cascaron\\] (a{200}|b{200})");
  std::istringstream archivo(falso::leer_archivo(producto(base) / "cascaron.log"));
  int cuenta = 0;
  for (std::string l; std::getline(archivo, l); ++cuenta) ASSERT_TRUE(std::regex_match(l, en_archivo)) << l;
  EXPECT_EQ(cuenta, 2 * lineas);
  std::istringstream error(err);
  cuenta = 0;
  for (std::string l; std::getline(error, l); ++cuenta) ASSERT_TRUE(std::regex_match(l, en_error)) << l;
  EXPECT_EQ(cuenta, 2 * lineas);
}

TEST(EscribirLog, CarpetaImposibleNoFalla) {
  CarpetaTemporal base;
  // A regular file where the product folder should be: no file line, no complaint.
  std::ofstream(base.ruta() / "Olvex Software") << "x";
  // A regular file stands where the product folder should be. The line still reaches standard
  // error, and nothing is reported about the file.
  VariableEntorno local("LOCALAPPDATA", base.ruta().string());
  VariableEntorno log("MORVELA_LOG", "1");
  testing::internal::CaptureStderr();
  morvela::escribir_log("sigue");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[cascaron] sigue\n");
}
