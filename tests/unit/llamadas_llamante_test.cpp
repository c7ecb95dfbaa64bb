// How the gate reads who calls and what: the caller from the engine's origin of the document and
// the webview's address, and the command name from the call's path.
#include <gtest/gtest.h>

#include "plataforma/llamadas.h"

namespace plataforma::llamadas {
namespace {

// An address that fails to parse yields no address, which is how the "vista sin direccion" case
// gets a webview with none.
std::optional<web::Url> direccion(const char* uri) {
  auto url = web::Url::analizar(uri);
  if (!url) return std::nullopt;
  return std::move(url).valor();
}

// The caller is recognized only when the origin is an exact serialized origin: scheme and host
// with an optional port, no trailing slash or path, and the local scheme only in lower case;
// "null" and "" are refused. A local origin gives the origin plus "/" whatever the view shows. A
// remote origin gives the view's full address, with the default port dropped, when the view has
// that same origin, and only the origin plus "/" otherwise, so another port or scheme on the same
// host counts as another caller.
TEST(TransporteLlamante, DecideElLlamanteSoloPorElOrigen) {
  struct Caso {
    const char* nombre;
    const char* origen;
    const char* uri_vista;
    bool reconocido;
    bool local;
    const char* direccion;
  };
  const Caso casos[] = {
      {"origen local", "morvela://app.morvela.invalid", "morvela://app.morvela.invalid/index.html?modo=x", true, true,
       "morvela://app.morvela.invalid/"},
      {"origen local con otra pagina en la vista", "morvela://app.morvela.invalid", "https://127.0.0.1:8443/", true,
       true, "morvela://app.morvela.invalid/"},
      {"marco superior remoto: su direccion completa", "https://127.0.0.1:8443", "https://127.0.0.1:8443/a/b?c=1#d",
       true, false, "https://127.0.0.1:8443/a/b?c=1#d"},
      {"puerto por defecto normalizado", "https://app.example", "https://app.example:443/x", true, false,
       "https://app.example/x"},
      {"iframe de otro puerto: solo su origen", "https://127.0.0.1:8444", "https://127.0.0.1:8443/a", true, false,
       "https://127.0.0.1:8444/"},
      {"iframe https dentro de http del mismo host", "https://127.0.0.1:8443", "http://127.0.0.1:8443/a", true, false,
       "https://127.0.0.1:8443/"},
      {"iframe remoto dentro de la pagina local", "https://127.0.0.1:8443", "morvela://app.morvela.invalid/index.html",
       true, false, "https://127.0.0.1:8443/"},
      {"vista sin direccion", "https://127.0.0.1:8443", "", true, false, "https://127.0.0.1:8443/"},
      {"origen opaco de un iframe aislado", "null", "https://127.0.0.1:8443/", false, false, ""},
      {"origen vacio", "", "https://127.0.0.1:8443/", false, false, ""},
      {"no es un origen serializado: barra final", "https://127.0.0.1:8443/", "https://127.0.0.1:8443/", false, false,
       ""},
      {"no es un origen serializado: ruta", "https://127.0.0.1:8443/x", "https://127.0.0.1:8443/x", false, false, ""},
      {"esquema local con otra grafia", "MORVELA://app.morvela.invalid", "morvela://app.morvela.invalid/", false, false,
       ""},
      {"esquema local con barra final", "morvela://app.morvela.invalid/", "morvela://app.morvela.invalid/", false,
       false, ""},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    // The label given names both the window and the webview.
    const auto llamante = decidir_llamante(caso.origen, direccion(caso.uri_vista), "main");
    ASSERT_EQ(llamante.has_value(), caso.reconocido);
    if (!llamante) {
      continue;
    }
    EXPECT_EQ(llamante->local, caso.local);
    EXPECT_EQ(llamante->direccion, caso.direccion);
    EXPECT_EQ(llamante->ventana, "main");
    EXPECT_EQ(llamante->webview, "main");
  }
}

TEST(TransporteLlamante, LaEtiquetaEsLaDeLaVentana) {
  // Any label passes through as given, not only "main".
  const auto llamante = decidir_llamante("https://127.0.0.1:8443", direccion("https://127.0.0.1:8443/"), "otra");
  ASSERT_TRUE(llamante);
  EXPECT_EQ(llamante->ventana, "otra");
  EXPECT_EQ(llamante->webview, "otra");
}

// The path must be "/" followed by one segment, which is percent-decoded: an encoded slash becomes
// part of the name, but a literal second segment is refused. Case is kept and a trailing encoded
// space stays. An empty name, a malformed escape, %00 and %FF are refused, while %C3%B1 passes as
// its two bytes.
TEST(TransporteRuta, LeeElNombreDelComando) {
  struct Caso {
    const char* ruta;
    std::optional<std::string> nombre;
  };
  const Caso casos[] = {
      {"/version", "version"},     {"/evento%3Aescuchar", "evento:escuchar"},
      {"/a%7Cb", "a|b"},           {"/version%20", "version "},
      {"/Version", "Version"},
      {"/%C3%B1", "\xC3\xB1"},     {"/a%2Fb", "a/b"},
      {"/", std::nullopt},         {"", std::nullopt},
      {"version", std::nullopt},   {"/a/b", std::nullopt},
      {"/%ZZ", std::nullopt},      {"/%4", std::nullopt},
      {"/%00", std::nullopt},      {"/%FF", std::nullopt},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.ruta);
    EXPECT_EQ(nombre_de_ruta(caso.ruta), caso.nombre);
  }
}

}  // namespace
}  // namespace plataforma::llamadas
