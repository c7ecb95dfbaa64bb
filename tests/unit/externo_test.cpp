#include "main/externo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "falso.h"

TEST(AbrirUrlExterna, SoloCuatroPrefijosExactosYElTextoSinTocar) {
  struct Caso {
    const char* texto;
    bool abre;
  } casos[] = {
      {"https://otro.example/a b?c=d#e", true},
      {"http://", true},
      {"tel:", true},
      {"mailto:ana@example.com?subject=Hola%20y%20adi%C3%B3s&body=l%C3%ADnea", true},
      {"HTTPS://otro.example/", false},  // the scheme as a page may write it: bytes compare
      {"Mailto:ana@example.com", false},
      {" https://otro.example/", false},
      {"", false},
      {"/ruta/relativa", false},
      {"ftp://example.com/", false},
      {"file:///etc/passwd", false},
      {"data:text/plain,hola", false},
      {"javascript:alert(1)", false},
  };
  for (const auto& c : casos) {
    // A fresh fake per case, so abiertos holds only this call's text.
    falso::SistemaFalso sistema;
    morvela::abrir_url_externa(c.texto);
    std::vector<std::string> esperado;
    if (c.abre) esperado.emplace_back(c.texto);
    EXPECT_EQ(sistema.abiertos, esperado) << c.texto;
  }
}

TEST(AbrirUrlExterna, CadaLlamadaEntregaLaSuya) {
  falso::SistemaFalso sistema;
  // The same address three times is opened three times; calls are not merged.
  for (int i = 0; i < 3; ++i) morvela::abrir_url_externa("https://otro.example/");
  EXPECT_EQ(sistema.abiertos.size(), 3u);
}
