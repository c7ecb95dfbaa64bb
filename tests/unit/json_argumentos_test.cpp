#include "base/json_argumentos.h"
#include "plataforma/argumentos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

using base::analizar_json_argumentos;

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
      "{\"a\":\"caf\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x98\x80 \xEF\xBF\xBD \x7F\"}",  // past ASCII, taken out whole
      "{\"carga\":\"" + largo + "\xC3\xA9" + largo + "\"}",
      "{\"a\":\"caf\xC3\"}",                               // ill-formed UTF-8 of every kind, refused
      "{\"a\":\"\xC0\xAF\"}",
      "{\"a\":\"\xED\xA0\x80\"}",
      "{\"a\":\"\xF4\x90\x80\x80\"}",
      "{\"a\":\"" + largo + "\xFF\"}",
  };
  for (const std::string& texto : textos) {
    SCOPED_TRACE(texto.substr(0, 60));
    const auto referencia = nlohmann::json::parse(texto, nullptr, false);
    for (std::size_t largo_minimo : {std::size_t{0}, std::size_t{1}, std::size_t{4}}) {
      const auto propio = base::detalle::analizar_json_argumentos(texto, largo_minimo);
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
    // Read where it lies: once the marks' copies are in place, the same value or refusal.
    for (std::size_t largo_minimo : {std::size_t{0}, std::size_t{1}, std::size_t{4}, std::size_t{64 * 1024}}) {
      auto en_sitio = base::detalle::analizar_json_en_sitio(texto, largo_minimo);
      ASSERT_EQ(en_sitio.ok(), !referencia.is_discarded()) << "en sitio, largo_minimo " << largo_minimo;
      if (en_sitio) {
        base::poner_textos_en_sitio(en_sitio.valor());
        EXPECT_EQ(en_sitio.valor(), referencia) << "en sitio, largo_minimo " << largo_minimo;
      } else {
        EXPECT_EQ(en_sitio.error(), "the body is not JSON text");
      }
    }
  }
}

// What stays in the body: only a long plain text that is a member of the outermost object. One
// deeper, escaped, or not plain ASCII is the library's own string.
TEST(JsonArgumentos, EnSitioSoloLosTextosLlanosDeLaCima) {
  const std::string largo(70 * 1024, 'Q');
  const std::string cuerpo = "{\"nombre\":\"x.bin\",\"base64\":\"" + largo + "\",\"dentro\":[\"" + largo +
                             "\"],\"escapado\":\"" + largo + "\\n\",\"acentos\":\"" + largo + "\xC3\xA9\"}";
  auto valor = base::analizar_json_en_sitio(cuerpo);
  ASSERT_TRUE(valor) << valor.error();
  auto& v = valor.valor();
  const auto vista = base::texto_en_sitio(v["base64"]);
  ASSERT_TRUE(vista.has_value());
  EXPECT_EQ(vista->data(), cuerpo.data() + cuerpo.find(largo));
  EXPECT_EQ(*vista, largo);
  EXPECT_EQ(v["nombre"], "x.bin");
  EXPECT_EQ(v["dentro"][0], largo);
  EXPECT_EQ(v["escapado"], largo + "\n");
  // Well-formed UTF-8 past ASCII is as plain as ASCII: the parser would take it unchanged.
  EXPECT_EQ(base::texto_en_sitio(v["acentos"]), largo + "\xC3\xA9");
  for (const char* clave : {"nombre", "dentro", "escapado"}) {
    EXPECT_FALSE(base::texto_en_sitio(v[clave]).has_value()) << clave;
  }
}

// The argument reader over marks: a view reader takes the text where it lies, a text reader gets
// its own copy in the mark's place, and the texts of a refusal are those of any other value.
TEST(JsonArgumentos, ElLectorDeArgumentosSobreTextosEnSitio) {
  const std::string largo(70 * 1024, 'A');
  const std::string cuerpo = "{\"base64\":\"" + largo + "\",\"mensaje\":\"" + largo + "\",\"n\":1}";
  auto valor = base::analizar_json_en_sitio(cuerpo);
  ASSERT_TRUE(valor) << valor.error();
  auto& v = valor.valor();

  const auto vista = plataforma::leer_vista(v, "guardar_archivo", "base64");
  ASSERT_TRUE(vista) << vista.error();
  EXPECT_EQ(vista.valor().data(), cuerpo.data() + cuerpo.find(largo));
  EXPECT_TRUE(base::texto_en_sitio(v["base64"]).has_value());

  const auto texto = plataforma::leer_texto(v, "registrar", "mensaje");
  ASSERT_TRUE(texto) << texto.error();
  EXPECT_EQ(*texto.valor(), largo);
  EXPECT_TRUE(v["mensaje"].is_string());
  const auto opcional = plataforma::leer_texto_opcional(v, "ir_a_app", "base64");
  ASSERT_TRUE(opcional) << opcional.error();
  EXPECT_EQ(opcional.valor(), largo);

  const auto numero = plataforma::leer_vista(v, "guardar_archivo", "n");
  ASSERT_FALSE(numero);
  EXPECT_EQ(numero.error(),
            "invalid args `n` for command `guardar_archivo`: invalid type: integer `1`, expected a string");
  const auto falta = plataforma::leer_vista(v, "guardar_archivo", "nombre");
  ASSERT_FALSE(falta);
  EXPECT_EQ(falta.error(),
            "invalid args `nombre` for command `guardar_archivo`: command guardar_archivo missing required key nombre");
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
      const auto propio = base::detalle::analizar_json_argumentos(c.texto, largo_minimo);
      const auto en_sitio = base::detalle::analizar_json_en_sitio(c.texto, largo_minimo);
      ASSERT_EQ(en_sitio.ok(), c.error == nullptr);
      if (!en_sitio) {
        EXPECT_EQ(en_sitio.error(), c.error);
      }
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
