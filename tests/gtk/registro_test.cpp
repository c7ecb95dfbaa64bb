// The registry stand-in: what set-up writes can be read back from the hive file, later opens keep
// what earlier ones wrote, and every failure comes back as a value with the file left intact.
#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "configuracion_generada.h"
#include "entorno_prueba.h"
#include "privado/sistema_gtk.h"

namespace {

namespace fs = std::filesystem;
using plataforma::gtk::crear_clave_en;
using ::testing::HasSubstr;

const std::string CLAVE = "Software\\Classes\\AppUserModelId\\com.olvex.MorvelaLite";

std::string leer_texto(const fs::path& ruta) {
  std::ifstream archivo(ruta, std::ios::binary);
  return {std::istreambuf_iterator<char>(archivo), std::istreambuf_iterator<char>()};
}

// Reads a value back the way any reader of the file would: with a key file parser, exact names.
std::optional<std::string> leer_valor(const fs::path& colmena, const std::string& grupo, const std::string& nombre) {
  g_autoptr(GKeyFile) archivo = g_key_file_new();
  if (!g_key_file_load_from_file(archivo, colmena.c_str(), G_KEY_FILE_NONE, nullptr)) return std::nullopt;
  g_autofree char* valor = g_key_file_get_string(archivo, grupo.c_str(), nombre.c_str(), nullptr);
  if (valor == nullptr) return std::nullopt;
  return std::string(valor);
}

class Registro : public ::testing::Test {
 protected:
  void SetUp() override {
    g_autofree char* base = g_dir_make_tmp("morvela-registro-XXXXXX", nullptr);
    carpeta_ = base;
    colmena_ = carpeta_ / "app" / "registro" / "HKEY_CURRENT_USER.ini";
  }
  void TearDown() override { fs::remove_all(carpeta_); }

  std::unique_ptr<plataforma::ClaveRegistro> abrir(const std::string& ruta) {
    auto clave = crear_clave_en(colmena_, ruta);
    EXPECT_TRUE(clave.ok()) << clave.error();
    return clave.ok() ? std::move(clave).valor() : nullptr;
  }

  fs::path carpeta_;
  fs::path colmena_;
};

TEST_F(Registro, LoEscritoSeLeeDesdeElArchivo) {
  const std::string raro = " blanco al principio\ttab\nsalto\\barra ;#=[x] ñandú";
  {
    auto clave = abrir(CLAVE);
    ASSERT_TRUE(clave);
    EXPECT_TRUE(clave->escribir_texto("DisplayName", "Morvela Lite").ok());
    EXPECT_TRUE(clave->escribir_texto("IconBackgroundColor", "FF2563EB").ok());
    EXPECT_TRUE(clave->escribir_texto("IconUri", raro).ok());
  }
  EXPECT_EQ(leer_valor(colmena_, CLAVE, "DisplayName"), "Morvela Lite");
  EXPECT_EQ(leer_valor(colmena_, CLAVE, "IconBackgroundColor"), "FF2563EB");
  EXPECT_EQ(leer_valor(colmena_, CLAVE, "IconUri"), raro);
  EXPECT_THAT(leer_texto(colmena_), HasSubstr("[" + CLAVE + "]\n"));
}

TEST_F(Registro, CrearUnaClaveSinValoresLaDejaEnElArchivo) {
  ASSERT_TRUE(abrir(CLAVE));
  EXPECT_THAT(leer_texto(colmena_), HasSubstr("[" + CLAVE + "]"));
}

TEST_F(Registro, ReabrirConservaLoEscritoYNoDistingueMayusculas) {
  ASSERT_TRUE(abrir(CLAVE)->escribir_texto("DisplayName", "Morvela Lite").ok());
  ASSERT_TRUE(abrir(CLAVE)->escribir_texto("IconBackgroundColor", "FF2563EB").ok());
  ASSERT_TRUE(abrir("Software\\Otra")->escribir_texto("Valor", "otro").ok());

  // The registry's names ignore case: this is the same key and the same value, spelled otherwise.
  ASSERT_TRUE(
      abrir("software\\CLASSES\\appusermodelid\\COM.OLVEX.MORVELALITE")->escribir_texto("displayname", "Nuevo").ok());

  EXPECT_EQ(leer_valor(colmena_, CLAVE, "DisplayName"), "Nuevo");
  EXPECT_EQ(leer_valor(colmena_, CLAVE, "IconBackgroundColor"), "FF2563EB");
  EXPECT_EQ(leer_valor(colmena_, "Software\\Otra", "Valor"), "otro");
  const std::string texto = leer_texto(colmena_);
  EXPECT_THAT(texto, ::testing::Not(HasSubstr("displayname")));
  EXPECT_THAT(texto, ::testing::Not(HasSubstr("COM.OLVEX")));
}

TEST_F(Registro, DosHilosEscribiendoALaVezNoPierdenNada) {
  auto clave = abrir(CLAVE);
  ASSERT_TRUE(clave);
  auto escribir = [&](const std::string& prefijo) {
    auto otra = crear_clave_en(colmena_, CLAVE);
    ASSERT_TRUE(otra.ok());
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(otra.valor()->escribir_texto(prefijo + std::to_string(i), "v").ok());
  };
  std::thread a(escribir, "a"), b(escribir, "b");
  a.join();
  b.join();
  for (const char* prefijo : {"a", "b"}) {
    for (int i = 0; i < 40; ++i)
      EXPECT_EQ(leer_valor(colmena_, CLAVE, prefijo + std::to_string(i)), "v") << prefijo << i;
  }
}

// Names the hive file cannot hold as given, and values that are not text, are refused rather than
// stored as something else.
TEST_F(Registro, NombresYValoresQueElArchivoNoPuedeGuardarSeRechazan) {
  struct Caso {
    const char* nombre;
    std::string ruta, valor_nombre, valor;
  };
  const Caso casos[] = {
      {"ruta vacía", "", "A", "x"},
      {"barra inicial", "\\Software", "A", "x"},
      {"barra final", "Software\\", "A", "x"},
      {"parte vacía", "Software\\\\X", "A", "x"},
      {"corchetes en la ruta", "Software\\X[1]", "A", "x"},
      {"salto de línea en la ruta", "Software\\X\nY", "A", "x"},
      {"valor sin nombre", CLAVE, "", "x"},
      {"igual en el nombre", CLAVE, "a=b", "x"},
      {"corchetes en el nombre", CLAVE, "a[es]", "x"},
      {"almohadilla inicial", CLAVE, "#a", "x"},
      {"blanco inicial", CLAVE, " a", "x"},
      {"blanco final", CLAVE, "a ", "x"},
      {"salto de línea en el nombre", CLAVE, "a\nb", "x"},
      {"nulo en el valor", CLAVE, "A", std::string("a\0b", 3)},
      {"valor no UTF-8", CLAVE, "A", "\xff\xfe"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    auto clave = crear_clave_en(colmena_, caso.ruta);
    if (!clave.ok()) {
      EXPECT_FALSE(clave.error().empty());
      continue;
    }
    auto escrito = clave.valor()->escribir_texto(caso.valor_nombre, caso.valor);
    EXPECT_FALSE(escrito.ok());
    EXPECT_FALSE(escrito.error().empty());
    EXPECT_EQ(leer_valor(colmena_, caso.ruta, caso.valor_nombre), std::nullopt);
  }
}

// The tests run as root, for whom permission bits stop nothing: a file where a folder must go
// makes the place unwritable.
TEST_F(Registro, UnSitioDondeNoSePuedeEscribirDaUnError) {
  fs::create_directories(carpeta_);
  std::ofstream(carpeta_ / "app") << "no soy una carpeta";
  auto clave = crear_clave_en(colmena_, CLAVE);
  ASSERT_FALSE(clave.ok());
  EXPECT_THAT(clave.error(), HasSubstr(colmena_.string()));
  EXPECT_EQ(leer_texto(carpeta_ / "app"), "no soy una carpeta");
}

TEST_F(Registro, UnaEscrituraQueNoSePuedeGuardarDaUnError) {
  auto clave = abrir(CLAVE);
  ASSERT_TRUE(clave);
  fs::remove_all(colmena_.parent_path());
  std::ofstream(colmena_.parent_path()) << "ahora soy un archivo";
  auto escrito = clave->escribir_texto("DisplayName", "Morvela Lite");
  EXPECT_FALSE(escrito.ok());
  EXPECT_THAT(escrito.error(), HasSubstr(colmena_.string()));
}

TEST_F(Registro, UnaColmenaIlegibleNoSeSobrescribe) {
  fs::create_directories(colmena_.parent_path());
  const std::string ilegible = "[sin cerrar\nDisplayName=x\n";
  std::ofstream(colmena_, std::ios::binary) << ilegible;
  EXPECT_FALSE(crear_clave_en(colmena_, CLAVE).ok());
  EXPECT_EQ(leer_texto(colmena_), ilegible);
}

// The hive of sistema_gtk() sits where the shell's tests read it back: under the user's
// configuration folder, in a folder named for the application.
TEST(RegistroDelUsuario, VaALaCarpetaDeConfiguracionDeLaAplicacion) {
  auto clave = plataforma::gtk::sistema_gtk().crear_clave_usuario(CLAVE);
  ASSERT_TRUE(clave.ok()) << clave.error();
  ASSERT_TRUE(clave.valor()->escribir_texto("DisplayName", "Morvela Lite").ok());
  const fs::path colmena =
      pruebas_gtk::entorno().configuracion / MORVELA_CFG_ID_APLICACION / "registro" / "HKEY_CURRENT_USER.ini";
  EXPECT_EQ(leer_valor(colmena, CLAVE, "DisplayName"), "Morvela Lite");
}

}  // namespace
