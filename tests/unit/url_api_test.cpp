// What the shell relies on beyond the conformance data: the failure texts, the record's
// null-versus-empty components, repaired UTF-8, and the two edits (query removed, pair added).
#include <gtest/gtest.h>

#include <string>

#include "web/url.h"

namespace {

using web::Url;

Url analizada(std::string_view texto) {
  auto url = Url::analizar(texto);
  EXPECT_TRUE(url.ok()) << texto << ": " << (url.ok() ? "" : url.error());
  return url.ok() ? url.valor() : Url{};
}

TEST(UrlApi, TextosDeFallo) {
  auto sin_base = Url::analizar("/app/inicio");
  ASSERT_FALSE(sin_base.ok());
  EXPECT_EQ(sin_base.error(), "relative URL without a base");

  const auto opaca = analizada("mailto:alguien@example.com");
  auto contra_opaca = Url::analizar("otra", &opaca);
  ASSERT_FALSE(contra_opaca.ok());
  EXPECT_EQ(contra_opaca.error(), "relative URL against a base with an opaque path");

  auto base_mala = Url::analizar("inicio", std::string_view("no es una url"));
  ASSERT_FALSE(base_mala.ok());
  EXPECT_EQ(base_mala.error(), "invalid base URL");

  const struct {
    const char* entrada;
    const char* error;
  } casos[] = {
      {"https://example.com:99999/", "port out of range"},
      {"https://example.com:8o/", "invalid port"},
      {"https://usuario@/", "credentials without a host"},
      {"https:///", "missing host"},
      {"https://[::1/", "IPv6 address without a closing bracket"},
      {"https://[1:2::3::4]/", "invalid IPv6 address"},
      {"https://1.2.3.256/", "IPv4 address out of range"},
      {"https://a<b/", "forbidden code point in the host"},
      {"https://xn--a.\xC3\x9F/", "invalid domain name"},
  };
  for (const auto& caso : casos) {
    auto url = Url::analizar(caso.entrada);
    ASSERT_FALSE(url.ok()) << caso.entrada;
    EXPECT_EQ(url.error(), caso.error) << caso.entrada;
  }
}

TEST(UrlApi, ConBaseEnTexto) {
  auto url = Url::analizar("../sin-conexion?x=1", std::string_view("https://127.0.0.1:8443/app/panel/"));
  ASSERT_TRUE(url.ok()) << url.error();
  EXPECT_EQ(url.valor().href(), "https://127.0.0.1:8443/app/sin-conexion?x=1");
  EXPECT_EQ(url.valor().origin(), "https://127.0.0.1:8443");
}

TEST(UrlApi, ComponentesNulosYVacios) {
  const auto vacios = analizada("https://example.com:443/?#");
  EXPECT_EQ(vacios.consulta(), std::optional<std::string>(""));
  EXPECT_EQ(vacios.fragmento(), std::optional<std::string>(""));
  EXPECT_EQ(vacios.search(), "");
  EXPECT_EQ(vacios.hash(), "");
  EXPECT_EQ(vacios.puerto(), std::nullopt);  // the default port is no port
  EXPECT_EQ(vacios.href(), "https://example.com/?#");

  const auto sin_host = analizada("mailto:alguien@example.com");
  EXPECT_EQ(sin_host.host_texto(), std::nullopt);
  EXPECT_EQ(sin_host.consulta(), std::nullopt);
  EXPECT_FALSE(sin_host.es_especial());

  const auto host_vacio = analizada("file:///tmp/x");
  EXPECT_EQ(host_vacio.host_texto(), std::optional<std::string>(""));

  const auto con_puerto = analizada("HTTP://[0:0::1]:8080");
  EXPECT_EQ(con_puerto.esquema(), "http");
  EXPECT_EQ(con_puerto.host_texto(), std::optional<std::string>("[::1]"));
  EXPECT_EQ(con_puerto.puerto(), std::optional<std::uint16_t>(8080));
}

// Input that is not UTF-8 is read the way a browser decodes it: each ill-formed sequence as U+FFFD,
// so that what comes out is UTF-8 and parses again to itself.
TEST(UrlApi, Utf8MalFormadoSeReemplaza) {
  const struct {
    const char* entrada;
    const char* href;
  } casos[] = {
      {"https://example.com/\xFF", "https://example.com/%EF%BF%BD"},
      {"https://example.com/?\xC3", "https://example.com/?%EF%BF%BD"},
      {"https://example.com/#\xE2\x82", "https://example.com/#%EF%BF%BD"},
      {"https://example.com/\xED\xA0\x80", "https://example.com/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"x:\xF0\x9F\x98\x80\xF0\x9F", "x:%F0%9F%98%80%EF%BF%BD"},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(analizada(caso.entrada).href(), caso.href) << caso.entrada;
  }
  EXPECT_FALSE(Url::analizar("https://a\xFF"
                             "b/")
                   .ok());
  EXPECT_FALSE(Url::analizar("https://a%FFb/").ok());
}

TEST(UrlApi, QuitarConsultaDejaElFragmento) {
  auto url = analizada("https://example.com/app?token=1#seccion");
  url.quitar_consulta();
  EXPECT_EQ(url.consulta(), std::nullopt);
  EXPECT_EQ(url.href(), "https://example.com/app#seccion");

  // The space kept visible before the query must survive the query's removal.
  auto opaca = analizada("non-special:opaca  ?q");
  opaca.quitar_consulta();
  EXPECT_EQ(opaca.href(), "non-special:opaca %20");
  EXPECT_EQ(analizada(opaca.href()).href(), opaca.href());
}

TEST(UrlApi, AnadirParEnFormaDeFormulario) {
  auto url = analizada("https://127.0.0.1:8443/sin-conexion#f");
  url.anadir_par("destino", "https://app/a b?c=d&e");
  EXPECT_EQ(url.href(), "https://127.0.0.1:8443/sin-conexion?destino=https%3A%2F%2Fapp%2Fa+b%3Fc%3Dd%26e#f");
  url.anadir_par("raro", "*-._~!'()\xC3\xA9");
  EXPECT_EQ(url.consulta(), "destino=https%3A%2F%2Fapp%2Fa+b%3Fc%3Dd%26e&raro=*-._%7E%21%27%28%29%C3%A9");

  // A query already there stays as it was written; an empty one gets no leading "&".
  auto existente = analizada("https://example.com/?a=%7e+b");
  existente.anadir_par("c", "");
  EXPECT_EQ(existente.href(), "https://example.com/?a=%7e+b&c=");
  auto vacia = analizada("https://example.com/?");
  vacia.anadir_par("a", "1");
  EXPECT_EQ(vacia.href(), "https://example.com/?a=1");

  const auto pares = web::analizar_formulario(url.consulta().value());
  const web::ParesFormulario esperados = {{"destino", "https://app/a b?c=d&e"}, {"raro", "*-._~!'()\xC3\xA9"}};
  EXPECT_EQ(pares, esperados);
  EXPECT_EQ(analizada(url.href()).href(), url.href());
}

TEST(UrlApi, DominioAAscii) {
  EXPECT_EQ(web::dominio_a_ascii("B\xC3\xBC"
                                 "cher.Example"),
            "xn--bcher-kva.example");
  EXPECT_EQ(web::dominio_a_ascii("EXAMPLE.com"), "example.com");
  EXPECT_EQ(web::dominio_a_ascii("\xC2\xAD"), std::nullopt);  // maps to nothing at all
  // Strict mode adds the hyphen, STD3 and DNS length rules that URL parsing leaves out.
  EXPECT_EQ(web::dominio_a_ascii("-x.example"), "-x.example");
  EXPECT_EQ(web::dominio_a_ascii("-x.example", true), std::nullopt);
  EXPECT_EQ(web::dominio_a_ascii("a_b.example", true), std::nullopt);
  EXPECT_EQ(web::dominio_a_ascii(std::string(64, 'a') + ".example", true), std::nullopt);
  EXPECT_EQ(web::dominio_a_ascii("ok.example", true), "ok.example");
}

std::string repetir(std::string_view pieza, int veces) {
  std::string texto;
  for (int i = 0; i < veces; ++i) texto += pieza;
  return texto;
}

// A domain of more than a kilobyte goes to ICU in pieces; what comes out must be what one call over
// the whole domain gives, the bidi rule (which spans labels) included.
TEST(UrlApi, DominiosLargosComoUnTodo) {
  const std::string muchas_a = repetir("a.", 700);
  const struct {
    const char* nombre;
    std::string dominio;
    bool estricto;
    std::optional<std::string> esperado;
  } casos[] = {
      {"labels converted", repetir("\xC3\xA9.", 600) + "com", false, repetir("xn--9ca.", 600) + "com"},
      {"root label kept", repetir("\xC3\xA9.", 600), false, repetir("xn--9ca.", 600)},
      {"right-to-left far from a label that breaks the bidi rule", "1a." + muchas_a + "\xD7\x90", false,
       std::nullopt},
      {"the same label without right-to-left", "1a." + muchas_a + "\xC3\xA9", false,
       "1a." + muchas_a + "xn--9ca"},
      {"right-to-left with labels that keep the rule", muchas_a + "\xD7\x90", false, muchas_a + "xn--4db"},
      {"bad Punycode far from the non-ASCII label", "xn--a." + muchas_a + "\xC3\xA9", false, std::nullopt},
      {"too long for DNS in strict mode", muchas_a + "\xC3\xA9", true, std::nullopt},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(web::dominio_a_ascii(caso.dominio, caso.estricto), caso.esperado) << caso.nombre;
  }
}

}  // namespace
