#include "base/json_argumentos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

using plataforma::analizar_json_argumentos;

namespace {

// Every text is read with every string taken out that can be (length 0 and up) and as the
// transport reads it; both must agree with the library's own parser, value or refusal.
TEST(JsonArgumentos, DaLoMismoQueElAnalizadorDeLaBiblioteca) {
  const std::string largo(70 * 1024, 'Q');
  const std::vector<std::string> textos = {
      R"({"nombre":"a.txt","base64":"QUJD"})",
      R"({"a":"x","a":"yy"})",                                // a repeated key keeps its last value
      R"([{"k":"v"},["z",1e400,-0,"\u00e9","\"",""],"k" ])",  // escapes and numbers
      R"({"a" : "b"  , "c":"d"})",
      "\xEF\xBB\xBF{\"a\":\"b\"}",                            // a BOM, which the library skips
      "{\"a\":\"caf\xC3\xA9\"}",
      R"("solo")",
      R"({"a":"b" "c"})",                                     // not JSON: each case below is refused
      R"(["x" : 1])",
      R"({"a":"b"} x)",
      R"({"a":"sin cierre})",
      "{\"a\":\"\x01\"}",
      "{\"a\":\"\xC3\"}",
      "{\"" + largo + "\":\"" + largo + "\"}",                // a long key stays in place
      "{\"nombre\":\"x\",\"base64\":\"" + largo + "\"}",
      "[\"" + largo + "\",\"" + largo + "b\",{\"c\":[\"" + largo + "c\"]}]",
      "{\"a\":\"" + largo + "\",\"a\":\"" + largo + "z\"}",
      "{\"a\":\"" + largo + "\\n\"}",                         // an escape keeps it in place
      "{\"a\":\"" + largo + "\" : 1}",
      "{\"a\":\"" + largo,
  };
  for (const std::string& texto : textos) {
    SCOPED_TRACE(texto.substr(0, 60));
    const auto referencia = nlohmann::json::parse(texto, nullptr, false);
    for (std::size_t largo_minimo : {std::size_t{0}, std::size_t{1}, std::size_t{4}}) {
      const auto propio = plataforma::detalle::analizar_json_argumentos(texto, largo_minimo);
      ASSERT_EQ(propio.ok(), !referencia.is_discarded()) << "largo_minimo " << largo_minimo;
      if (propio) {
        EXPECT_EQ(propio.valor(), referencia) << "largo_minimo " << largo_minimo;
      } else {
        EXPECT_EQ(propio.error(), "the body is not JSON text");
      }
    }
    const auto propio = analizar_json_argumentos(texto);
    ASSERT_EQ(propio.ok(), !referencia.is_discarded());
    if (propio) {
      EXPECT_EQ(propio.valor(), referencia);
    }
  }
}

TEST(JsonArgumentos, ElTextoMasLargoSeQuedaConLaMemoriaDelCuerpo) {
  const std::string base64(1 << 20, 'A');
  std::string cuerpo = "{\"nombre\":\"x.bin\",\"base64\":\"" + base64 + "\"}";
  const char* memoria = cuerpo.data();
  auto valor = analizar_json_argumentos(std::move(cuerpo));
  ASSERT_TRUE(valor);
  const auto& leido = valor.valor()["base64"].get_ref<const std::string&>();
  EXPECT_EQ(leido, base64);
  EXPECT_EQ(leido.data(), memoria);
  EXPECT_EQ(valor.valor()["nombre"], "x.bin");
}

// Bodies as deep as a page can make them by hand. Up to the limit each reads as the library
// reads it; past it, however deep and whatever else is wrong with it, the body is refused
// before any recursive walk of a value could take the stack.
TEST(JsonArgumentos, AnidamientoConTope) {
  auto hondo = [](std::size_t niveles, const std::string& abrir, const std::string& dentro, const std::string& cerrar) {
    std::string texto;
    for (std::size_t i = 0; i < niveles; ++i) texto += abrir;
    texto += dentro;
    for (std::size_t i = 0; i < niveles; ++i) texto += cerrar;
    return texto;
  };
  const std::string HONDO = "the body is nested deeper than 256 levels";
  struct Caso {
    const char* nombre;
    std::string texto;
    const char* error;  // nullptr: read
  } casos[] = {
      {"listas_256", hondo(256, "[", "1", "]"), nullptr},
      {"objetos_256", hondo(255, "{\"a\":", "[]", "}"), nullptr},
      {"listas_257", hondo(257, "[", "", "]"), HONDO.c_str()},
      {"objetos_257", hondo(256, "{\"a\":", "{}", "}"), HONDO.c_str()},
      {"carga_de_emitir", "{\"evento\":\"x\",\"carga\":" + hondo(100'000, "[", "", "]") + "}", HONDO.c_str()},
      {"solo_aperturas", std::string(24 * 1024 * 1024, '['), HONDO.c_str()},
      {"mezcla_sin_cerrar", hondo(300, "[{\"k\":", "", ""), HONDO.c_str()},
      {"roto_antes_del_tope", "[[[x" + std::string(1000, '['), "the body is not JSON text"},
  };
  for (Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    for (std::size_t largo_minimo : {std::size_t{0}, std::size_t{64 * 1024}}) {
      const auto propio = plataforma::detalle::analizar_json_argumentos(c.texto, largo_minimo);
      if (c.error == nullptr) {
        ASSERT_TRUE(propio) << propio.error();
        EXPECT_EQ(propio.valor(), nlohmann::json::parse(c.texto));
      } else {
        ASSERT_FALSE(propio);
        EXPECT_EQ(propio.error(), c.error);
      }
    }
  }
}

}  // namespace
