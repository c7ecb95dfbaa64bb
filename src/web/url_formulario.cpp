// application/x-www-form-urlencoded: the parser and the serializer.
#include "base/texto.h"
#include "web/url.h"
#include "web/url_interno.h"

namespace web {
namespace {

// Plus signs become spaces before percent-decoding, not after, so an escaped plus survives:
// "a%2Bb" gives "a+b" while "a+b" gives "a b". The decoded bytes are then repaired into valid
// UTF-8.
std::string decodificar_componente(std::string_view texto) {
  std::string con_espacios(texto);
  for (auto& c : con_espacios) {
    if (c == '+') c = ' ';
  }
  return base::texto_valido(url_interno::decodificar_porcentajes(con_espacios));
}

}  // namespace

ParesFormulario analizar_formulario(std::string_view entrada) {
  ParesFormulario pares;
  while (!entrada.empty()) {
    const auto amp = entrada.find('&');
    const auto secuencia = entrada.substr(0, amp);
    entrada = amp == std::string_view::npos ? std::string_view() : entrada.substr(amp + 1);
    // Empty sequences, such as the one between "&&" or after a trailing "&", add no pair; repeated
    // names are all kept, in input order.
    if (secuencia.empty()) continue;
    const auto igual = secuencia.find('=');
    // Only the first "=" splits, so "a=b=c" gives name "a" and value "b=c"; a sequence without one
    // becomes a name with an empty value.
    const auto nombre = secuencia.substr(0, igual);
    const auto valor = igual == std::string_view::npos ? std::string_view() : secuencia.substr(igual + 1);
    pares.emplace_back(decodificar_componente(nombre), decodificar_componente(valor));
  }
  return pares;
}

std::string codificar_formulario(std::string_view texto) {
  std::string salida;
  salida.reserve(texto.size());
  for (char c : texto) {
    if (c == ' ') {
      salida.push_back('+');
    } else {
      url_interno::anadir_codificado(salida, static_cast<unsigned char>(c),
                                     url_interno::Conjunto::formulario);
    }
  }
  return salida;
}

std::string serializar_formulario(const ParesFormulario& pares) {
  std::string salida;
  for (const auto& [nombre, valor] : pares) {
    // '+' is in the formulario set, so a literal plus is written as "%2B" and is never read back
    // as a space.
    if (!salida.empty()) salida.push_back('&');
    salida += codificar_formulario(nombre);
    salida.push_back('=');
    salida += codificar_formulario(valor);
  }
  return salida;
}

}  // namespace web
