// The URL parser against the web-platform-tests data, read from $MORVELA_DIR_CONFORMANCE/url.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "web/url.h"

namespace {

using nlohmann::json;
using web::Url;

json leer_datos(const std::string& nombre) {
  const char* dir = std::getenv("MORVELA_DIR_CONFORMANCE");
  if (dir == nullptr || *dir == '\0') {
    ADD_FAILURE() << "MORVELA_DIR_CONFORMANCE is not set: the conformance data "
                     "cannot be found";
    return json::array();
  }
  const std::string ruta = std::string(dir) + "/url/" + nombre;
  std::ifstream archivo(ruta);
  if (!archivo) {
    ADD_FAILURE() << "cannot read " << ruta;
    return json::array();
  }
  return json::parse(archivo);
}

// Runs `probar(caso, input)` for every case (the strings between them are comments) with the input
// in the trace, and gives how many there were, so that a file read short shows.
template <class F>
int para_cada_caso(const std::string& archivo, F&& probar) {
  int casos = 0;
  for (const auto& caso : leer_datos(archivo)) {
    if (!caso.is_object()) continue;
    ++casos;
    const auto entrada = caso["input"].get<std::string>();
    SCOPED_TRACE("input <" + entrada + ">");
    probar(caso, entrada);
  }
  return casos;
}

TEST(UrlConformidad, CadaCasoDeUrltestdata) {
  const int casos = para_cada_caso("urltestdata.json", [](const json& caso, const std::string& entrada) {
    const bool con_base = !caso["base"].is_null();
    const auto texto_base = con_base ? caso["base"].get<std::string>() : std::string();
    SCOPED_TRACE("base <" + (con_base ? texto_base : "null") + ">");

    std::optional<Url> base;
    if (con_base) {
      auto analizada = Url::analizar(texto_base);
      ASSERT_TRUE(analizada.ok()) << analizada.error();
      base = analizada.valor();
    }
    const auto url = Url::analizar(entrada, base ? &*base : nullptr);
    if (caso.value("failure", false)) {
      EXPECT_FALSE(url.ok()) << "parsed as " << url.valor().href();
      if (!url.ok()) {
        EXPECT_FALSE(url.error().empty());
      }
      return;
    }
    ASSERT_TRUE(url.ok()) << url.error();
    const auto& u = url.valor();
    EXPECT_EQ(u.href(), caso["href"].get<std::string>());
    EXPECT_EQ(u.protocol(), caso["protocol"].get<std::string>());
    EXPECT_EQ(u.username(), caso["username"].get<std::string>());
    EXPECT_EQ(u.password(), caso["password"].get<std::string>());
    EXPECT_EQ(u.host(), caso["host"].get<std::string>());
    EXPECT_EQ(u.hostname(), caso["hostname"].get<std::string>());
    EXPECT_EQ(u.port(), caso["port"].get<std::string>());
    EXPECT_EQ(u.pathname(), caso["pathname"].get<std::string>());
    EXPECT_EQ(u.search(), caso["search"].get<std::string>());
    EXPECT_EQ(u.hash(), caso["hash"].get<std::string>());
    if (caso.contains("origin")) {
      EXPECT_EQ(u.origin(), caso["origin"].get<std::string>());
    }
    if (caso.contains("searchParams")) {
      EXPECT_EQ(web::serializar_formulario(web::analizar_formulario(u.consulta().value_or(""))),
                caso["searchParams"].get<std::string>());
    }
    // What the parser gives must read back as itself.
    auto otra_vez = Url::analizar(u.href());
    ASSERT_TRUE(otra_vez.ok()) << otra_vez.error();
    EXPECT_EQ(otra_vez.valor().href(), u.href());
  });
  EXPECT_GT(casos, 800);
}

// Where ICU 72's UTS #46 and the data part, by input, with the reason. Each must still differ: a
// case that starts to agree (a newer ICU) fails here until it leaves this list. All of them are
// changes Unicode 15.1 made to the IDNA mapping table, after ICU 72 (Unicode 15.0).
const std::map<std::string, std::string> desacuerdos_icu = {
    {"look\u180Eout.net", "U+180E became ignored in Unicode 15.1; ICU 72 still disallows it"},
    {"look\u206Bout.net", "U+206B became ignored in Unicode 15.1; ICU 72 still disallows it"},
    {"\u04C0.com", "U+04C0 maps to U+04CF since Unicode 15.1; ICU 72 still disallows it"},
    {"\U0002F868.com", "U+2F868 maps to U+36FC since Unicode 15.1; ICU 72 still disallows it"},
    {"\u2183.com", "U+2183 maps to U+2184 since Unicode 15.1; ICU 72 still disallows it"},
    {"\u1E9E.com", "U+1E9E maps to U+00DF since Unicode 15.1; ICU 72 maps it to \"ss\""},
    {"\u1E9E.foo.com", "U+1E9E maps to U+00DF since Unicode 15.1; ICU 72 maps it to \"ss\""},
};

TEST(UrlConformidad, CadaCasoDeToasciiPorElParserDeHosts) {
  const int casos = para_cada_caso("toascii.json", [](const json& caso, const std::string& entrada) {
    const auto url = Url::analizar("https://" + entrada + "/x");
    const bool coincide =
        caso["output"].is_null()
            ? !url.ok()
            : url.ok() && url.valor().host() == caso["output"].get<std::string>() &&
                  url.valor().hostname() == caso["output"].get<std::string>() &&
                  url.valor().pathname() == "/x" &&
                  url.valor().href() == "https://" + caso["output"].get<std::string>() + "/x";
    const auto desacuerdo = desacuerdos_icu.find(entrada);
    if (desacuerdo != desacuerdos_icu.end()) {
      EXPECT_FALSE(coincide) << "listed as an ICU disagreement (" << desacuerdo->second << ") but now agrees";
      return;
    }
    EXPECT_TRUE(coincide) << (url.ok() ? "got " + url.valor().href() : "failed: " + url.error());
  });
  EXPECT_GT(casos, 80);
}

TEST(UrlConformidad, CadaCasoDelParserDeFormulariosYSuVuelta) {
  const int casos = para_cada_caso("urlencoded-parser-data.json", [](const json& caso, const std::string& entrada) {
    web::ParesFormulario esperados;
    for (const auto& par : caso["output"]) esperados.emplace_back(par[0].get<std::string>(), par[1].get<std::string>());
    const auto pares = web::analizar_formulario(entrada);
    EXPECT_EQ(pares, esperados);
    EXPECT_EQ(web::analizar_formulario(web::serializar_formulario(pares)), pares);
  });
  EXPECT_GT(casos, 20);
}

}  // namespace
