/*
 * Tests the integrity helpers that the update code relies on. es_hex accepts only ASCII hex
 * digits. sha256 and sha256_archivo give the same digest for the same bytes, and texto_hex prints
 * it in lower case. mismo_resumen compares a digest with hex text in any letter case.
 * ArchivoAbierto opens only regular files, never through links, and keeps reading the file it
 * opened.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include "actualizacion/hex.h"
#include "base/archivo_abierto.h"
#include "base/sha256.h"
#include "entorno.h"

namespace {

TEST(EsHex, SoloDigitosHexadecimalesAscii) {
  // The empty string passes, so a caller that needs a fixed length must check it separately.
  for (const char* bien : {"", "0123456789", "abcdef", "ABCDEF", "aF09"}) EXPECT_TRUE(morvela::es_hex(bien)) << bien;
  // Signs, prefixes, spaces and non-ASCII bytes all fail.
  for (const char* mal : {"g", "12 ", " 12", "0x12", "-1", "\xef\xbc\x91"}) EXPECT_FALSE(morvela::es_hex(mal)) << mal;
}

// Vectors from FIPS 180-4's examples, and one longer than a block.
TEST(Sha256, TextoHexDeVectoresConocidos) {
  // The 56-byte message leaves no room for padding in one 64-byte block, so it exercises the
  // two-block path.
  const std::pair<std::string, std::string> vectores[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [datos, esperado] : vectores) {
    EXPECT_EQ(morvela::texto_hex(base::sha256(datos)), esperado);
  }
}

TEST(Sha256, ElResumenSeComparaSinMirarMayusculas) {
  const auto resumen = base::sha256("abc");
  // Case is ignored on either side, so mixed case still matches.
  EXPECT_TRUE(morvela::mismo_resumen(resumen, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  EXPECT_TRUE(morvela::mismo_resumen(resumen, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
  EXPECT_TRUE(morvela::mismo_resumen(resumen, "Ba7816bF8f01cfeA414140de5dae2223b00361a396177a9cb410ff61f20015aD"));
  // The last digit differs here, and the next case is one digit short at 63; both must fail, as
  // must empty text.
  EXPECT_FALSE(morvela::mismo_resumen(resumen, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ae"));
  EXPECT_FALSE(morvela::mismo_resumen(resumen, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015a"));
  EXPECT_FALSE(morvela::mismo_resumen(resumen, ""));
}

TEST(Sha256, UnArchivoSeResumeComoSuContenido) {
  falso::CarpetaTemporal carpeta;
  // Longer than one piece of the read, and not a multiple of one.
  std::string grande;
  // (5 << 19) + 7 is 2621447 bytes. Multiplying by 31 modulo 253 varies each byte, so a piece read
  // out of order changes the digest.
  for (std::size_t i = 0; i < (5u << 19) + 7; ++i) grande.push_back(static_cast<char>(i * 31 % 253));
  for (const std::string& contenido : {std::string(), std::string("abc"), grande}) {
    const auto ruta = carpeta.ruta() / "archivo";
    // trunc reuses one path for every case; the empty file must hash like sha256("").
    std::ofstream(ruta, std::ios::binary | std::ios::trunc) << contenido;
    EXPECT_EQ(base::sha256_archivo(ruta), base::sha256(contenido)) << contenido.size();
  }
}

TEST(Sha256, NadaParaLoQueNoEsUnArchivoLegible) {
  falso::CarpetaTemporal carpeta;
  const auto fifo = carpeta.ruta() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(base::sha256_archivo(carpeta.ruta() / "no-existe"));
  // A directory yields no digest.
  EXPECT_FALSE(base::sha256_archivo(carpeta.ruta()));
  EXPECT_FALSE(base::sha256_archivo(fifo));  // and returns at once, with no writer
  const auto archivo = carpeta.ruta() / "archivo";
  std::ofstream(archivo) << "abc";
  std::filesystem::create_symlink(archivo, carpeta.ruta() / "enlace");
  // A link to a readable regular file is still refused.
  EXPECT_FALSE(base::sha256_archivo(carpeta.ruta() / "enlace"));
}

// What was opened stays what is read, however the name is changed afterwards.
TEST(ArchivoAbierto, SeLeeLoAbiertoAunqueSuNombreLleveAOtroArchivo) {
  falso::CarpetaTemporal carpeta;
  const auto ruta = carpeta.ruta() / "instalador.exe";
  std::ofstream(ruta) << "verificado";
  auto abierto = base::ArchivoAbierto::abrir(ruta);
  ASSERT_TRUE(abierto) << abierto.error();
  std::ofstream(carpeta.ruta() / "otro") << "suplantado";
  // The name now points to other content, but the open handle still holds the first file.
  std::filesystem::rename(carpeta.ruta() / "otro", ruta);
  // ruta() keeps reporting the name that was given when the file was opened.
  EXPECT_EQ(abierto.valor().ruta(), ruta);
  EXPECT_EQ(abierto.valor().sha256(), base::sha256("verificado"));
  EXPECT_EQ(abierto.valor().sha256(), base::sha256("verificado"));  // read from the start each time
}

TEST(ArchivoAbierto, SoloUnArchivoNormalYSinSeguirEnlaces) {
  falso::CarpetaTemporal carpeta;
  const auto archivo = carpeta.ruta() / "archivo";
  std::ofstream(archivo) << "abc";
  std::filesystem::create_symlink(archivo, carpeta.ruta() / "enlace");
  ASSERT_EQ(::mkfifo((carpeta.ruta() / "fifo").c_str(), 0600), 0);
  // Missing paths and links carry the system's error message. A fifo and a directory carry the
  // class's own text, which names the path.
  const std::pair<const char*, std::string> casos[] = {
      {"no-existe", std::make_error_code(std::errc::no_such_file_or_directory).message()},
      {"enlace", std::make_error_code(std::errc::too_many_symbolic_link_levels).message()},
      {"fifo", (carpeta.ruta() / "fifo").string() + " no es un archivo normal"},  // at once, with no writer
      {".", (carpeta.ruta() / ".").string() + " no es un archivo normal"},
  };
  for (const auto& [nombre, error] : casos) {
    const auto abierto = base::ArchivoAbierto::abrir(carpeta.ruta() / nombre);
    ASSERT_FALSE(abierto) << nombre;
    EXPECT_EQ(abierto.error(), error);
  }
}

}  // namespace
