// The pattern syntax of the URL Pattern Standard, one component at a time: the tokenizer, and
// the pattern string turned into the regular expression that matches that component. Internal
// to the URL patterns; pure functions, any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/resultado.h"

namespace web::patron {

enum class TipoToken { Abrir, Cerrar, Expresion, Nombre, Caracter, Escapado, OtroModificador, Asterisco, Fin, Invalido };

struct Token {
  TipoToken tipo;
  std::size_t indice;  // byte offset in the input
  std::string valor;
};

// Strict: a malformed piece is an error. Tolerant: it becomes an Invalido token.
enum class Politica { Estricta, Tolerante };

base::Resultado<std::vector<Token>> tokenizar(std::string_view entrada, Politica politica);

struct Opciones {
  std::string delimitador;  // "" or one ASCII character
  std::string prefijo;      // "" or one ASCII character
};

inline const Opciones OPCIONES_PREDETERMINADAS{"", ""};
inline const Opciones OPCIONES_HOST{".", ""};
inline const Opciones OPCIONES_RUTA{"/", "/"};

// Validates and encodes a fixed piece of text of the component.
using Codificador = std::function<base::Resultado<std::string>(std::string_view)>;

// The component's pattern string as an anchored ECMAScript regular expression.
base::Resultado<std::string> expresion_componente(std::string_view patron, const Opciones& opciones,
                                                  const Codificador& codificar);

}  // namespace web::patron
