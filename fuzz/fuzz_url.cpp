// libFuzzer target for the URL parser and the form codec. Nothing may crash, and what the parser
// serialises must parse again to the same text. An input with a NUL byte is read as "base NUL
// relative", so that resolution against a base is explored too.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "web/url.h"

namespace {

void exigir(bool condicion, const char* que, std::string_view detalle) {
  if (condicion) return;
  std::fprintf(stderr, "%s: <%.*s>\n", que, static_cast<int>(detalle.size()), detalle.data());
  std::abort();
}

void comprobar_vuelta(const base::Resultado<web::Url>& url) {
  if (!url) return;
  const auto& href = url.valor().href();
  const auto otra_vez = web::Url::analizar(href);
  exigir(otra_vez.ok(), "a serialised URL does not parse again", href);
  exigir(otra_vez.valor().href() == href, "a serialised URL parses to another one", href);
  (void)url.valor().origin();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  const std::string_view entrada(reinterpret_cast<const char*>(datos), largo);

  comprobar_vuelta(web::Url::analizar(entrada));

  if (const auto nul = entrada.find('\0'); nul != std::string_view::npos) {
    const auto base = web::Url::analizar(entrada.substr(0, nul));
    if (base) comprobar_vuelta(web::Url::analizar(entrada.substr(nul + 1), &base.valor()));
  }

  const auto pares = web::analizar_formulario(entrada);
  const auto texto = web::serializar_formulario(pares);
  exigir(web::analizar_formulario(texto) == pares, "form pairs do not survive serialising", texto);

  (void)web::dominio_a_ascii(entrada);
  return 0;
}
