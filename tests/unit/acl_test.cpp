#include "plataforma/acl.h"

#include <gtest/gtest.h>

#include "web/patron_url.h"

using web::Url;
namespace acl = plataforma::acl;

namespace {

Url url(const char* texto) {
  auto u = Url::analizar(texto);
  EXPECT_TRUE(u.ok()) << texto;
  return u.ok() ? u.valor() : Url::analizar("about:blank").valor();
}

struct CasoPatron {
  const char* nombre;
  const char* patron;
  const char* direccion;
  bool coincide;
};

// ctest lists the cases by name.
void PrintTo(const CasoPatron& c, std::ostream* os) { *os << c.nombre; }

class Patron : public testing::TestWithParam<CasoPatron> {};

TEST_P(Patron, Coincide) {
  const auto& c = GetParam();
  EXPECT_EQ(acl::coincide_patron(c.patron, url(c.direccion)), c.coincide) << c.patron << " ~ " << c.direccion;
}

INSTANTIATE_TEST_SUITE_P(
    UrlPattern, Patron,
    testing::Values(
        // An origin alone: any path, query, fragment and user; only the default port.
        CasoPatron{"origen_raiz", "https://example.com", "https://example.com/", true},
        CasoPatron{"origen_todo", "https://example.com", "https://ana:clave@example.com/a/b?c=d#e", true},
        CasoPatron{"origen_otro_puerto", "https://example.com", "https://example.com:8443/", false},
        CasoPatron{"origen_puerto_por_defecto", "https://example.com", "https://example.com:443/", true},
        CasoPatron{"origen_por_http", "https://example.com", "http://example.com/", false},
        CasoPatron{"origen_subdominio", "https://example.com", "https://sub.example.com/", false},
        CasoPatron{"origen_con_puerto", "https://127.0.0.1:8443", "https://127.0.0.1:8443/a?b#c", true},
        CasoPatron{"origen_con_puerto_otro", "https://127.0.0.1:8443", "https://127.0.0.1:8444/", false},
        CasoPatron{"origen_con_puerto_sin_el", "https://127.0.0.1:8443", "https://127.0.0.1/", false},
        CasoPatron{"comodin_ruta", "https://example.com/*", "https://example.com/a/b?c#d", true},
        CasoPatron{"ruta_barra_es_cualquiera", "https://example.com/", "https://example.com/x/y", true},
        // A given path must match; query and fragment left out match anything.
        CasoPatron{"ruta_fija", "https://example.com/docs", "https://example.com/docs?x=1#y", true},
        CasoPatron{"ruta_fija_mas_larga", "https://example.com/docs", "https://example.com/docs/a", false},
        CasoPatron{"consulta_vacia_es_cualquiera", "https://example.com/docs?", "https://example.com/docs?v=2", true},
        CasoPatron{"consulta_fija", "https://example.com/docs?v=1", "https://example.com/docs?v=1", true},
        CasoPatron{"consulta_fija_otra", "https://example.com/docs?v=1", "https://example.com/docs?v=2", false},
        CasoPatron{"fragmento_fijo", "https://example.com/docs#arriba", "https://example.com/docs#arriba", true},
        CasoPatron{"fragmento_fijo_otro", "https://example.com/docs#arriba", "https://example.com/docs#abajo", false},
        CasoPatron{"host_comodin", "https://*.example.com/*", "https://a.b.example.com/x", true},
        CasoPatron{"host_comodin_sin_sub", "https://*.example.com/*", "https://example.com/x", false},
        CasoPatron{"grupo_opcional", "https://{*.}?example.com/*", "https://example.com/x", true},
        CasoPatron{"protocolo_opcional", "http{s}?://example.com/*", "http://example.com/x", true},
        CasoPatron{"nombre_segmento", "https://example.com/blog/:titulo", "https://example.com/blog/hola", true},
        CasoPatron{"nombre_segmento_dos", "https://example.com/blog/:titulo", "https://example.com/blog/2012/02",
                   false},
        CasoPatron{"expresion", "https://example.com/:id(\\d+)", "https://example.com/42", true},
        CasoPatron{"expresion_no", "https://example.com/:id(\\d+)", "https://example.com/abc", false},
        CasoPatron{"host_en_mayusculas", "https://EXAMPLE.com/*", "https://example.com/x", true},
        // Colons start names in patterns, so an IPv6 host writes them escaped.
        CasoPatron{"ipv6", "https://[\\:\\:1]:8080/*", "https://[::1]:8080/x", true},
        CasoPatron{"ipv6_sin_escapar", "https://[::1]:8080/*", "https://[::1]:8080/x", false},
        CasoPatron{"ruta_codificada", "https://example.com/a b", "https://example.com/a%20b", true},
        CasoPatron{"no_es_patron", "https://example.com/(", "https://example.com/(", false},
        CasoPatron{"sin_protocolo", "/docs/*", "https://example.com/docs/a", false}),
    [](const testing::TestParamInfo<CasoPatron>& info) { return std::string(info.param.nombre); });

// Each pattern form against an address that holds 1 MiB where the form lets text run: the
// answer is the one a short address gets, and the matcher neither recurses per character nor
// backtracks.
TEST(PatronUrl, DireccionesLargas) {
  const std::string a(1024 * 1024, 'a');
  std::string segmentos;
  for (int i = 0; i < 256 * 1024; ++i) segmentos += "b/";
  struct Caso {
    const char* patron;
    std::string direccion;
    bool coincide;
  } casos[] = {
      {"https://example.com", "https://example.com/" + a + "?" + a + "#" + a, true},
      {"https://example.com/*", "https://example.com/" + segmentos, true},
      {"https://example.com/docs", "https://example.com/docs/" + a, false},
      {"https://example.com/docs?v=1", "https://example.com/docs?v=1" + a, false},
      {"https://example.com/docs#x", "https://example.com/docs#" + a, false},
      {"https://example.com/blog/:titulo", "https://example.com/blog/" + a, true},
      {"https://example.com/blog/:titulo", "https://example.com/blog/" + segmentos, false},
      {"https://example.com/:id(\\d+)", "https://example.com/" + std::string(1024 * 1024, '7'), true},
      {"https://example.com/:id(\\d+)", "https://example.com/" + std::string(1024 * 1024, '7') + "x", false},
      {"https://example.com/*/fin", "https://example.com/" + segmentos + "casi", false},
      {"https://example.com/:a*/fin", "https://example.com/" + segmentos + "fin", true},
      {"https://example.com/:a+/:b+/fin", "https://example.com/" + segmentos + "x", false},
      {"https://*.example.com/*", "https://x.example.com/?" + a, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.patron);
    EXPECT_EQ(acl::coincide_patron(c.patron, url(c.direccion.c_str())), c.coincide);
  }
}

TEST(PatronUrl, UnTextoMalFormadoNoSeCompila) {
  for (const char* texto : {"https://example.com/(", "https://example.com/:", "/sin/protocolo", "https://ex ample.com/",
                            "https://example.com:99999/", "https://example.com/{abc"}) {
    EXPECT_FALSE(web::PatronUrl::compilar(texto).ok()) << texto;
  }
}

// A pattern text that ends inside a UTF-8 sequence, plain or escaped, is read as far as it goes:
// made or refused, never an exception.
TEST(PatronUrl, SecuenciaCortadaAlFinal) {
  for (const char* texto : {"https://example.com/a\xF0\x9F", "https://example.com/\\\xE2", "\xC3", "https://\xE2\x82"}) {
    EXPECT_NO_THROW((void)web::PatronUrl::compilar(texto)) << texto;
    EXPECT_NO_THROW((void)acl::coincide_patron(texto, url("https://example.com/a"))) << texto;
  }
}

TEST(Glob, Etiquetas) {
  struct Caso {
    const char* patron;
    const char* texto;
    bool coincide;
  } casos[] = {
      {"main", "main", true},        {"main", "Main", false},      {"main", "main2", false},
      {"main", "", false},           {"*", "", true},              {"m*", "main", true},
      {"*n", "main", true},          {"ma?n", "main", true},       {"ma?n", "man", false},
      {"[mn]ain", "nain", true},     {"[!m]ain", "main", false},   {"[a-z]ain", "main", true},
      {"a*b*c", "axxbyyc", true},    {"a*b*c", "axxbyy", false},   {"[", "[", true},
      {"m[]]ain", "m]ain", true},
  };
  for (const auto& c : casos) EXPECT_EQ(acl::coincide_glob(c.patron, c.texto), c.coincide) << c.patron << " ~ " << c.texto;
}

TEST(Resolver, ConjuntosAnidadosOrdenYDenegaciones) {
  std::vector<acl::Permiso> permisos = {{"allow-a", {"a"}, {}}, {"deny-a", {}, {"a"}}};
  std::vector<acl::Conjunto> conjuntos = {{"todo", {"parte", "allow-a"}}, {"parte", {"x|uno", "todo"}}};
  std::vector<acl::Concesion> concesiones = {
      {"primera", true, {"https://example.com"}, {"main"}, {}, {"todo"}},
      {"segunda", false, {"https://otra.example/*"}, {"ma*"}, {}, {"allow-a"}},
  };
  auto tabla = acl::resolver(concesiones, permisos, conjuntos);
  ASSERT_EQ(tabla.permitidos.count("a"), 1u);
  const auto& a = tabla.permitidos.at("a");
  ASSERT_EQ(a.size(), 3u);
  EXPECT_TRUE(a[0].local);
  EXPECT_EQ(a[1].patron, "https://example.com");
  EXPECT_EQ(a[2].patron, "https://otra.example/*");
  EXPECT_EQ(a[2].ventanas, std::vector<std::string>{"ma*"});
  EXPECT_EQ(tabla.permitidos.at("x|uno").size(), 2u);  // a set that holds itself adds nothing more
  EXPECT_TRUE(tabla.denegados.empty());

  acl::Llamante otra{false, "https://otra.example/p", "main", "main"};
  EXPECT_TRUE(acl::comprobar(tabla, "a", otra));
  EXPECT_FALSE(acl::comprobar(tabla, "x|uno", otra));

  // A denial wins over every grant.
  concesiones.push_back({"tercera", false, {"https://otra.example/*"}, {"main"}, {}, {"deny-a"}});
  tabla = acl::resolver(concesiones, permisos, conjuntos);
  EXPECT_FALSE(acl::comprobar(tabla, "a", otra));
  EXPECT_TRUE(acl::comprobar(tabla, "a", {false, "https://example.com/", "main", "main"}));
}

TEST(Comprobar, EtiquetaDeVentanaODeWebviewYDireccionIlegible) {
  std::vector<acl::Concesion> concesiones = {{"c", true, {"https://example.com"}, {"main"}, {"vista-*"}, {"a"}}};
  auto tabla = acl::resolver(concesiones, {}, {});
  EXPECT_TRUE(acl::comprobar(tabla, "a", {true, "", "main", "otra"}));
  EXPECT_TRUE(acl::comprobar(tabla, "a", {true, "", "otra", "vista-1"}));
  EXPECT_FALSE(acl::comprobar(tabla, "a", {true, "", "otra", "otra"}));
  EXPECT_FALSE(acl::comprobar(tabla, "a", {false, "no es una dirección", "main", "main"}));
  EXPECT_FALSE(acl::comprobar(tabla, "b", {true, "", "main", "main"}));
}

TEST(TextoRechazo, NombraElComandoComoLlego) {
  EXPECT_EQ(acl::texto_rechazo("ir_a_app"), "Command ir_a_app not allowed by ACL");
}

}  // namespace
