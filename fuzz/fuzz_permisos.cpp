// libFuzzer target for the permission check: a pattern text and a caller's address, both from the
// input, and the address also against the shell's own table. Nothing may crash or run away on any
// pattern or address, long ones included, and the shell's table must allow a remote caller
// exactly when its address is on the web application's origin.
//
// The input is "count byte, pattern NUL address"; the address's text after its first 0x01 byte
// is repeated 2^(count % 17) times, so that a short input stands for an address of up to
// several megabytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "main/permisos.h"
#include "nucleo/configuracion.h"
#include "plataforma/acl.h"
#include "web/patron_url.h"
#include "web/url.h"

namespace acl = plataforma::acl;

namespace {

void exigir(bool condicion, const char* que, std::string_view detalle) {
  if (condicion) return;
  std::fprintf(stderr, "%s: <%.*s>\n", que, static_cast<int>(detalle.size() > 200 ? 200 : detalle.size()),
               detalle.data());
  std::abort();
}

std::string direccion_de(std::string_view texto, unsigned cuenta) {
  const std::size_t marca = texto.find('\x01');
  if (marca == std::string_view::npos) return std::string(texto);
  const std::string_view cuerpo = texto.substr(marca + 1);
  const std::size_t veces = std::size_t{1} << (cuenta % 17);
  std::string direccion(texto.substr(0, marca));
  direccion.reserve(direccion.size() + cuerpo.size() * veces);
  for (std::size_t i = 0; i < veces && direccion.size() < 8 * 1024 * 1024; ++i) direccion.append(cuerpo);
  return direccion;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  if (largo == 0) return 0;
  static const acl::Tabla tabla = morvela::tabla_permisos();
  const std::string_view resto(reinterpret_cast<const char*>(datos) + 1, largo - 1);
  const std::size_t nul = resto.find('\0');
  const std::string_view patron = nul == std::string_view::npos ? std::string_view() : resto.substr(0, nul);
  const std::string direccion = direccion_de(nul == std::string_view::npos ? resto : resto.substr(nul + 1), datos[0]);

  const acl::Llamante llamante{false, direccion, "main", "main"};
  const bool permitido = acl::comprobar(tabla, "version", llamante);
  const auto url = web::Url::analizar(direccion);
  exigir(permitido == (url && url.valor().origin() == morvela::APP_ORIGEN),
         "the shell's table and the web application's origin disagree", direccion);
  exigir(!acl::comprobar(tabla, "ir_a_app", llamante), "a remote caller may call ir_a_app", direccion);

  if (!patron.empty()) {
    const auto compilado = web::PatronUrl::compilar(patron);
    if (compilado && url) {
      // The compiled pattern and the one-off match give the same answer.
      exigir(compilado.valor().coincide(url.valor()) == acl::coincide_patron(patron, url.valor()),
             "a pattern answers twice differently", patron);
    }
  }
  return 0;
}
