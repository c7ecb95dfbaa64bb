// Domain to ASCII: UTS #46 through ICU with the URL Standard's options.
#include <unicode/uidna.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "base/texto.h"
#include "web/url.h"
#include "web/url_interno.h"

namespace web {
namespace {

constexpr std::uint32_t errores_de_longitud =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
constexpr std::uint32_t errores_de_guiones =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// ICU rewrites its whole output for every label it converts, which costs time quadratic in the
// number of labels. Domains longer than this go to ICU in pieces of whole labels instead.
constexpr std::size_t largo_de_tramo = 1024;

// ICU documents a UIDNA instance as safe to share between threads once opened. These are opened
// once and never closed, so that no thread still parsing at exit finds them gone.
const UIDNA* idna(bool estricto) {
  constexpr std::uint32_t opciones = UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE |
                                     UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ;
  static const UIDNA* const laxo = [] {
    UErrorCode estado = U_ZERO_ERROR;
    return uidna_openUTS46(opciones, &estado);
  }();
  static const UIDNA* const estricto_ = [] {
    UErrorCode estado = U_ZERO_ERROR;
    return uidna_openUTS46(opciones | UIDNA_USE_STD3_RULES, &estado);
  }();
  return estricto ? estricto_ : laxo;
}

struct Salida {
  std::string ascii;
  std::uint32_t errores = 0;
};

// One call of ICU's ToASCII; absent when ICU cannot process the text at all (a label too long for
// its Punycode encoder, among others).
std::optional<Salida> a_ascii(const UIDNA* uts46, std::string_view texto) {
  if (texto.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 4)) return std::nullopt;
  Salida salida;
  salida.ascii.resize(texto.size() * 2 + 16);
  for (int intento = 0; intento < 2; ++intento) {
    UErrorCode estado = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t largo =
        uidna_nameToASCII_UTF8(uts46, texto.data(), static_cast<int32_t>(texto.size()), salida.ascii.data(),
                               static_cast<int32_t>(salida.ascii.size()), &info, &estado);
    if (estado == U_BUFFER_OVERFLOW_ERROR && intento == 0) {
      salida.ascii.resize(static_cast<std::size_t>(largo));
      continue;
    }
    if (U_FAILURE(estado)) return std::nullopt;
    salida.ascii.resize(static_cast<std::size_t>(largo));
    salida.errores = info.errors;
    return salida;
  }
  return std::nullopt;
}

// Cuts at ASCII full stops into pieces of at least largo_de_tramo bytes (the last may be shorter).
// A trailing full stop stays with the last piece, where it still reads as the root.
std::vector<std::string_view> partir_en_tramos(std::string_view texto) {
  std::vector<std::string_view> tramos;
  while (texto.size() > largo_de_tramo) {
    const auto punto = texto.find('.', largo_de_tramo);
    if (punto == std::string_view::npos || punto + 1 == texto.size()) break;
    tramos.push_back(texto.substr(0, punto));
    texto.remove_prefix(punto + 1);
  }
  tramos.push_back(texto);
  return tramos;
}

// VerifyDnsLength, on the joined result: 1 to 253 bytes without the root label, and every other
// label 1 to 63 bytes.
bool longitudes_dns_validas(std::string_view ascii) {
  if (!ascii.empty() && ascii.back() == '.') ascii.remove_suffix(1);
  if (ascii.empty() || ascii.size() > 253) return false;
  std::size_t inicio = 0;
  while (true) {
    const auto punto = ascii.find('.', inicio);
    const auto largo = (punto == std::string_view::npos ? ascii.size() : punto) - inicio;
    if (largo == 0 || largo > 63) return false;
    if (punto == std::string_view::npos) return true;
    inicio = punto + 1;
  }
}

}  // namespace

std::optional<std::string> dominio_a_ascii(std::string_view dominio, bool estricto) {
  bool ascii = true;
  for (char c : dominio) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii && !estricto) {
    // An ASCII domain is only lower-cased: browsers do not re-validate the "xn--" labels they are
    // given in ASCII, and the Standard follows them.
    std::string resultado;
    resultado.reserve(dominio.size());
    for (char c : dominio)
      resultado.push_back(static_cast<char>(url_interno::minuscula(static_cast<unsigned char>(c))));
    if (resultado.empty()) return std::nullopt;
    return resultado;
  }

  const UIDNA* uts46 = idna(estricto);
  if (uts46 == nullptr) return std::nullopt;
  const auto texto = base::texto_valido(dominio);
  const auto tramos = partir_en_tramos(texto);
  const bool en_tramos = tramos.size() > 1;
  // Lengths are checked on the joined result below; hyphens only count in strict mode; the bidi
  // rule, when the domain comes in pieces, is decided across all of them.
  std::uint32_t ignorados = errores_de_longitud | (estricto ? 0 : errores_de_guiones);
  if (en_tramos) ignorados |= UIDNA_ERROR_BIDI;

  std::string resultado;
  bool alguno_de_derecha_a_izquierda = false;
  bool alguno_incumple_bidi = false;
  for (std::size_t i = 0; i < tramos.size(); ++i) {
    const auto salida = a_ascii(uts46, tramos[i]);
    if (!salida || (salida->errores & ~ignorados) != 0) return std::nullopt;
    if (en_tramos) {
      // The bidi rule binds every label once any label of the domain is right-to-left. ICU tells
      // both halves apart when asked twice more: with a right-to-left label in front (any label
      // that breaks the rule now shows), and with the label "1" in front (which breaks the rule, so
      // it shows exactly when the piece itself makes the domain right-to-left).
      const std::string con_alef = "\xD7\x90." + std::string(tramos[i]);
      const std::string con_uno = "1." + std::string(tramos[i]);
      const auto con_rtl = a_ascii(uts46, con_alef);
      const auto con_cifra = a_ascii(uts46, con_uno);
      if (!con_rtl || !con_cifra) return std::nullopt;
      alguno_incumple_bidi = alguno_incumple_bidi || (con_rtl->errores & UIDNA_ERROR_BIDI) != 0;
      alguno_de_derecha_a_izquierda =
          alguno_de_derecha_a_izquierda || (con_cifra->errores & UIDNA_ERROR_BIDI) != 0;
    }
    if (i > 0) resultado.push_back('.');
    resultado += salida->ascii;
  }
  if (alguno_de_derecha_a_izquierda && alguno_incumple_bidi) return std::nullopt;
  if (estricto && !longitudes_dns_validas(resultado)) return std::nullopt;
  if (resultado.empty()) return std::nullopt;
  return resultado;
}

}  // namespace web
