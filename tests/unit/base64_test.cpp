/*
 * Tests decodificar_base64 and comprobar_base64 on the standard alphabet with padding required.
 * codificar is a small reference encoder that makes valid input of any length. The tests check
 * exact decoding, the exact error texts with their byte value and offset, and that the
 * sixteen-symbol block check agrees with a check of one symbol at a time. They also check that the
 * chunked form gives the same bytes, and the same error, as a whole decode.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using base::decodificar_base64;

namespace {

// A plain encoder that turns three bytes into four symbols and pads with '='. Kept simple so its
// output can serve as known-good input for the decoder.
std::string codificar(const std::string& bytes) {
  static const char* A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s;
  std::size_t i = 0;
  // The loop stops at the last full group of three; a remainder of one or two bytes is handled
  // below.
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    s += {A[v >> 18], A[(v >> 12) & 63], A[(v >> 6) & 63], A[v & 63]};
  }
  // One leftover byte gives two symbols and two '='; two leftover bytes give three symbols and one
  // '='.
  if (bytes.size() - i == 1) {
    unsigned v = (unsigned char)bytes[i] << 16;
    s += {A[v >> 18], A[(v >> 12) & 63], '=', '='};
  } else if (bytes.size() - i == 2) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    s += {A[v >> 18], A[(v >> 12) & 63], A[(v >> 6) & 63], '='};
  }
  return s;
}

}  // namespace

TEST(Base64, DecodificaElAlfabetoEstandar) {
  struct Caso {
    const char* texto;
    std::string bytes;
  } casos[] = {
      {"", ""},
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QUJD", "ABC"},
      {"+/8=", "\xfb\xff"},
      {"AAAA", std::string(3, '\0')},
      {"aG9sYSwgbXVuZG8=", "hola, mundo"},
  };
  for (const auto& c : casos) {
    auto r = decodificar_base64(c.texto);
    ASSERT_TRUE(r.ok()) << c.texto << ": " << r.error();
    EXPECT_EQ(r.valor(), c.bytes) << c.texto;
  }
}

TEST(Base64, IdaYVueltaEnCadaLargo) {
  // Every length around the decoder's blocks of sixteen symbols.
  std::mt19937 azar(7);
  // Lengths 0 to 199 cover every remainder modulo 3 and many whole and partial sixteen-symbol
  // blocks.
  for (std::size_t n = 0; n < 200; ++n) {
    std::string bytes(n, '\0');
    for (char& b : bytes) b = static_cast<char>(azar());
    auto r = decodificar_base64(codificar(bytes));
    ASSERT_TRUE(r.ok()) << n << ": " << r.error();
    EXPECT_EQ(r.valor(), bytes) << n;
  }
}

// The length error counts symbols without the trailing padding, so "QUJDR===" reports 5. A
// last-symbol error means the final symbol has bits set that no output byte would use.
TEST(Base64, LosErroresConSuTexto) {
  struct Caso {
    const char* texto;
    const char* error;
  } casos[] = {
      {"QUJD\nQUJD", "Invalid symbol 10, offset 4."},
      {"QUJD QUJD", "Invalid symbol 32, offset 4."},
      {"QUJD-UJD", "Invalid symbol 45, offset 4."},   // the URL-safe alphabet is not accepted
      {"QQ=\xC3\xB1", "Invalid symbol 195, offset 3."},
      {"QUJDR", "Invalid input length: 5"},
      {"QUJDRUZH" "S", "Invalid input length: 9"},
      {"QUJDR===", "Invalid input length: 5"},
      {"QUB=", "Invalid last symbol 66, offset 2."},
      {"QR==", "Invalid last symbol 82, offset 1."},
      {"QQ", "Invalid padding"},      // padding left out
      {"QUI", "Invalid padding"},
      {"QQ=", "Invalid padding"},     // short padding
      {"QUI==", "Invalid padding"},   // too much
      {"QUJD=", "Invalid padding"},
      {"QUJD====", "Invalid padding"},
      {"QQ==QUJD", "Invalid padding"},  // padding in the middle
      {"=", "Invalid padding"},
  };
  for (const auto& c : casos) {
    auto r = decodificar_base64(c.texto);
    ASSERT_FALSE(r.ok()) << c.texto;
    EXPECT_EQ(r.error(), c.error) << c.texto;
  }
}

TEST(Base64, ElDesplazamientoDelSimboloEnCualquierPosicion) {
  // Sixty bytes encode to 80 symbols; a '*' at each position must be reported at exactly that
  // offset, across block edges too.
  const std::string valido = codificar(std::string(60, 'x'));
  for (std::size_t i = 0; i < valido.size(); ++i) {
    std::string texto = valido;
    texto[i] = '*';
    auto r = decodificar_base64(texto);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Invalid symbol 42, offset " + std::to_string(i) + ".");
  }
}

// The check reads sixteen symbols at once: every byte value, at every place of such a block and
// across two of them, must be told in or out of the alphabet exactly as one symbol at a time.
TEST(Base64, CadaByteEnCadaLugarDelBloque) {
  // Thirty-six bytes give 48 symbols, so a changed byte is tried in every slot of three whole
  // blocks.
  const std::string valido = codificar(std::string(36, 'x'));  // 48 symbols, three blocks
  for (int byte = 0; byte < 256; ++byte) {
    const auto c = static_cast<unsigned char>(byte);
    const bool del_alfabeto = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                              c == '/';
    for (std::size_t i = 0; i < valido.size(); ++i) {
      std::string texto = valido;
      texto[i] = static_cast<char>(c);
      const auto r = base::comprobar_base64(texto);
      if (del_alfabeto) {
        EXPECT_TRUE(r.ok()) << byte << " at " << i;
      } else if (c != '=') {
        ASSERT_FALSE(r.ok()) << byte << " at " << i;
        EXPECT_EQ(r.error(), "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(i) + ".");
      }
    }
  }
}

TEST(Base64, EnTrozosComoEnteroYSoloTrasComprobar) {
  std::mt19937 azar(11);
  // 700 KiB plus 2 bytes, decoded in chunks of at most 256 KiB, comes out as exactly three chunks.
  std::string bytes(700 * 1024 + 2, '\0');
  for (char& b : bytes) b = static_cast<char>(azar());
  const std::string texto = codificar(bytes);
  auto largo = base::comprobar_base64(texto);
  ASSERT_TRUE(largo.ok());
  EXPECT_EQ(largo.valor(), bytes.size());

  std::string juntos;
  int trozos = 0;
  auto r = decodificar_base64(texto, [&](std::string_view t) {
    EXPECT_LE(t.size(), 256u * 1024);
    juntos += t;
    // ++trozos > 0 is always true here, so decoding never stops early.
    return ++trozos > 0;
  });
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(trozos, 3);
  EXPECT_TRUE(juntos == bytes);

  trozos = 0;
  // The callback returns false on its first call; decoding stops after one chunk, and the call
  // still reports success.
  EXPECT_TRUE(decodificar_base64(texto, [&](std::string_view) { return ++trozos < 1; }).ok());
  EXPECT_EQ(trozos, 1);  // the destination stopped it

  std::string malo = texto;
  // A bad symbol near the end lies in the last chunk; the chunked decode must still fail with the
  // same text as comprobar_base64.
  malo[malo.size() - 10] = '.';
  auto error = base::comprobar_base64(malo);
  ASSERT_FALSE(error.ok());
  EXPECT_EQ(error.error(), "Invalid symbol 46, offset " + std::to_string(malo.size() - 10) + ".");
  EXPECT_EQ(decodificar_base64(malo, [](std::string_view) { return true; }).error(), error.error());
}
