/*
 * Compiles one URL-pattern component into an anchored regular-expression string. Tokenizador
 * splits the pattern bytes into tokens: literal and escaped characters, ":names", parenthesised
 * expressions, braces, modifiers and a closing Fin token. Analizador then groups these into parts,
 * either fixed text or groups with an optional prefix, suffix, modifier and name, and passes all
 * fixed text through the caller's Codificador. generar writes the parts out as the regex.
 * expresion_componente runs these three steps in order with the strict policy.
 */
#include "web/patron_texto.h"

#include <optional>

#include "base/texto.h"

namespace web::patron {

namespace {

// Bytes of the code point that starts at `i`, as the one UTF-8 reader takes them: an ill-formed
// sequence is its maximal prefix, at least one byte, and never runs past the end.
std::size_t largo_punto(std::string_view texto, std::size_t i) {
  // leer_punto moves `fin` past one code point, so the distance moved is that code point's length
  // in bytes.
  std::size_t fin = i;
  base::leer_punto(texto, fin);
  return fin - i;
}

// Names follow JavaScript identifiers; every non-ASCII letter is let through as one.
bool caracter_nombre(unsigned char c, bool primero) {
  // A multibyte letter passes byte by byte, because each of its bytes is at least 0x80. Digits are
  // allowed only after the first byte, e.g. ":a1" names "a1" while ":1" names nothing.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_' || c >= 0x80) return true;
  return !primero && c >= '0' && c <= '9';
}

// A single forward pass over bytes. pos_ moves only through anadir, and every branch either adds a
// token that moves past at least one byte or fails, so the loop always ends.
class Tokenizador {
 public:
  Tokenizador(std::string_view entrada, Politica politica) : entrada_(entrada), politica_(politica) {}

  base::Resultado<std::vector<Token>> ejecutar() {
    while (pos_ < entrada_.size()) {
      unsigned char c = byte(pos_);
      bool bien = true;
      if (c == '*') {
        anadir(TipoToken::Asterisco, pos_ + 1, pos_, 1);
      } else if (c == '+' || c == '?') {
        anadir(TipoToken::OtroModificador, pos_ + 1, pos_, 1);
      } else if (c == '\\') {
        // A trailing backslash escapes nothing: strict mode fails, and lenient mode records the
        // lone backslash as an Invalido token.
        if (pos_ + 1 == entrada_.size()) {
          bien = error(pos_ + 1, pos_);
        } else {
          // The token's value is the escaped code point without its backslash, e.g. "\:" yields
          // ":".
          std::size_t largo = largo_punto(entrada_, pos_ + 1);
          anadir(TipoToken::Escapado, pos_ + 1 + largo, pos_ + 1, largo);
        }
      } else if (c == '{') {
        anadir(TipoToken::Abrir, pos_ + 1, pos_, 1);
      } else if (c == '}') {
        anadir(TipoToken::Cerrar, pos_ + 1, pos_, 1);
      } else if (c == ':') {
        bien = nombre();
      } else if (c == '(') {
        bien = expresion();
      } else {
        std::size_t largo = largo_punto(entrada_, pos_);
        anadir(TipoToken::Caracter, pos_ + largo, pos_, largo);
      }
      if (!bien) return base::fallo("invalid pattern");
    }
    // The parser needs this empty Fin token to accept the end of the pattern.
    anadir(TipoToken::Fin, pos_, pos_, 0);
    return std::move(tokens_);
  }

 private:
  unsigned char byte(std::size_t i) const { return static_cast<unsigned char>(entrada_[i]); }

  void anadir(TipoToken tipo, std::size_t siguiente, std::size_t desde, std::size_t largo) {
    // The token records where its text began (pos_ before moving), but its value may start later,
    // e.g. a name without its ':'.
    tokens_.push_back({tipo, pos_, std::string(entrada_.substr(desde, largo))});
    pos_ = siguiente;
  }

  // False when the policy makes the error fatal.
  bool error(std::size_t siguiente, std::size_t desde) {
    // In lenient mode the bad bytes become an Invalido token and tokenizing resumes at
    // `siguiente`.
    if (politica_ == Politica::Estricta) return false;
    anadir(TipoToken::Invalido, siguiente, desde, siguiente - desde);
    return true;
  }

  bool nombre() {
    std::size_t inicio = pos_ + 1, pos = inicio;
    while (pos < entrada_.size() && caracter_nombre(byte(pos), pos == inicio)) ++pos;
    // A ':' with no valid name after it is an error that covers only the colon.
    if (pos == inicio) return error(inicio, pos_);
    anadir(TipoToken::Nombre, pos, inicio, pos - inicio);
    return true;
  }

  // Scans to the matching ')', skipping backslash pairs and counting nested '('. Non-ASCII bytes
  // and a '?' right after the outer '(' are rejected. The value has no outer parentheses, e.g.
  // "(a(?:b))": depth reaches 0 at index 7, pos becomes 8, largo = 8-1-1 = 6, giving "a(?:b)".
  bool expresion() {
    std::size_t inicio = pos_ + 1, pos = inicio;
    int profundidad = 1;
    while (pos < entrada_.size()) {
      unsigned char c = byte(pos);
      if (c >= 0x80 || (pos == inicio && c == '?')) return error(inicio, pos_);
      if (c == '\\') {
        if (pos + 1 == entrada_.size() || byte(pos + 1) >= 0x80) return error(inicio, pos_);
        pos += 2;
        continue;
      }
      if (c == ')') {
        if (--profundidad == 0) {
          ++pos;
          break;
        }
      } else if (c == '(') {
        ++profundidad;
        // Only non-capturing groups may nest: "(?".
        if (pos + 1 == entrada_.size() || byte(pos + 1) != '?') return error(inicio, pos_);
      }
      ++pos;
    }
    // The input ended before the closing parenthesis.
    if (profundidad != 0) return error(inicio, pos_);
    std::size_t largo = pos - inicio - 1;
    // "()" holds an empty expression, which is rejected.
    if (largo == 0) return error(inicio, pos_);
    anadir(TipoToken::Expresion, pos, inicio, largo);
    return true;
  }

  std::string_view entrada_;
  Politica politica_;
  std::vector<Token> tokens_;  // what has been read so far
  std::size_t pos_ = 0;        // byte offset of the next character of the input
};

// Segmento and Completo are the two built-in wildcards. Their valor is left empty, and generar
// rebuilds their expression.
enum class TipoParte { Fijo, Expresion, Segmento, Completo };
enum class Modificador { Ninguno, Opcional, CeroOMas, UnoOMas };

// valor is the encoded text of a Fijo part or the regex of an Expresion part. nombre is empty only
// for Fijo parts.
struct Parte {
  TipoParte tipo;
  std::string valor;
  Modificador modificador = Modificador::Ninguno;
  std::string nombre;
  std::string prefijo;
  std::string sufijo;
};

// Puts a backslash before each regex-special byte, including '/', e.g. "a.b" becomes "a\.b".
std::string escapar_expresion(std::string_view texto) {
  std::string salida;
  for (char c : texto) {
    if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) salida += '\\';
    salida += c;
  }
  return salida;
}

// e.g. delimiter "/" gives "[^\/]+?". The lazy quantifier leaves room for a suffix that follows.
std::string expresion_segmento(const Opciones& o) {
  // An empty delimiter stops at nothing.
  return o.delimitador.empty() ? "[\\s\\S]+?" : "[^" + escapar_expresion(o.delimitador) + "]+?";
}

const std::string COMODIN_COMPLETO = ".*";

// Consumes tokens strictly in order. Literal text gathers in pendiente_ and is turned into a Fijo
// part before any group is added, so parts keep the pattern's order.
class Analizador {
 public:
  Analizador(std::vector<Token> tokens, const Opciones& opciones, const Codificador& codificar)
      : tokens_(std::move(tokens)), opciones_(opciones), codificar_(codificar), segmento_(expresion_segmento(opciones)) {}

  // Each pass tries, in turn, a group with an optional leading character, a literal, a braced
  // group, and finally the end. The leading character becomes the group's prefix only when it
  // equals opciones_.prefijo: with prefix "/", "/:id" gives group id with prefix "/", while "-:id"
  // leaves "-" as fixed text.
  base::Resultado<std::vector<Parte>> ejecutar() {
    while (siguiente_ < tokens_.size()) {
      const Token* caracter = consumir(TipoToken::Caracter);
      const Token* nombre = consumir(TipoToken::Nombre);
      const Token* grupo = consumir_expresion_o_comodin(nombre);
      if (nombre || grupo) {
        std::string prefijo = caracter ? caracter->valor : "";
        if (!prefijo.empty() && prefijo != opciones_.prefijo) {
          pendiente_ += prefijo;
          prefijo.clear();
        }
        if (!volcar_pendiente()) return base::fallo(error_);
        if (!anadir(prefijo, nombre, grupo, "", consumir_modificador())) return base::fallo(error_);
        continue;
      }
      const Token* fijo = caracter ? caracter : consumir(TipoToken::Escapado);
      if (fijo) {
        pendiente_ += fijo->valor;
        continue;
      }
      if (consumir(TipoToken::Abrir)) {
        std::string prefijo = texto();
        nombre = consumir(TipoToken::Nombre);
        grupo = consumir_expresion_o_comodin(nombre);
        std::string sufijo = texto();
        // The closing brace must follow the suffix text directly, so "{a:b" or "{a*b}" fails.
        if (!consumir(TipoToken::Cerrar)) return base::fallo("invalid pattern");
        if (!anadir(prefijo, nombre, grupo, sufijo, consumir_modificador())) return base::fallo(error_);
        continue;
      }
      if (!volcar_pendiente()) return base::fallo(error_);
      // Consuming Fin leaves siguiente_ at the end, which ends the loop. Any other leftover token,
      // such as a stray '}' or modifier, fails here.
      if (!consumir(TipoToken::Fin)) return base::fallo("invalid pattern");
    }
    return std::move(partes_);
  }

 private:
  const Token* consumir(TipoToken tipo) {
    if (siguiente_ >= tokens_.size() || tokens_[siguiente_].tipo != tipo) return nullptr;
    return &tokens_[siguiente_++];
  }
  const Token* consumir_modificador() {
    const Token* m = consumir(TipoToken::OtroModificador);
    return m ? m : consumir(TipoToken::Asterisco);
  }
  // An asterisk counts as a group only when no name comes before it. After a name it is left to be
  // read as the modifier, as in ":name*".
  const Token* consumir_expresion_o_comodin(const Token* nombre) {
    const Token* t = consumir(TipoToken::Expresion);
    if (!nombre && !t) t = consumir(TipoToken::Asterisco);
    return t;
  }
  // Gathers a run of literal and escaped characters, which serves as a brace group's prefix or
  // suffix.
  std::string texto() {
    std::string salida;
    for (;;) {
      const Token* t = consumir(TipoToken::Caracter);
      if (!t) t = consumir(TipoToken::Escapado);
      if (!t) return salida;
      salida += t->valor;
    }
  }
  // On failure, error_ takes the encoder's message so that ejecutar reports it.
  std::optional<std::string> codificar(std::string_view texto) {
    auto r = codificar_(texto);
    if (!r) {
      error_ = r.error();
      return std::nullopt;
    }
    return std::move(r.valor());
  }
  bool volcar_pendiente() {
    if (pendiente_.empty()) return true;
    auto valor = codificar(pendiente_);
    if (!valor) return false;
    pendiente_.clear();
    partes_.push_back({TipoParte::Fijo, std::move(*valor), Modificador::Ninguno, "", "", ""});
    return true;
  }

  bool anadir(const std::string& prefijo, const Token* nombre, const Token* grupo, const std::string& sufijo,
              const Token* modificador_token) {
    Modificador modificador = Modificador::Ninguno;
    if (modificador_token) {
      const std::string& v = modificador_token->valor;
      modificador = v == "?" ? Modificador::Opcional : v == "*" ? Modificador::CeroOMas : Modificador::UnoOMas;
    }
    if (!nombre && !grupo && modificador == Modificador::Ninguno) {
      pendiente_ += prefijo;  // "{text}" joins the text around it
      return true;
    }
    if (!volcar_pendiente()) return false;
    // Braced text with a modifier but no group becomes a Fijo part carrying that modifier, e.g.
    // "{ab}?". Empty text with a modifier adds nothing.
    if (!nombre && !grupo) {
      if (prefijo.empty()) return true;
      auto valor = codificar(prefijo);
      if (!valor) return false;
      partes_.push_back({TipoParte::Fijo, std::move(*valor), modificador, "", "", ""});
      return true;
    }
    // No group means the segment wildcard, and an asterisk means the full wildcard. A custom
    // expression whose text equals either wildcard is recorded as that kind, e.g. "(.*)" becomes
    // Completo.
    std::string expresion = !grupo ? segmento_ : grupo->tipo == TipoToken::Asterisco ? COMODIN_COMPLETO : grupo->valor;
    TipoParte tipo = TipoParte::Expresion;
    if (expresion == segmento_) {
      tipo = TipoParte::Segmento;
      expresion.clear();
    } else if (expresion == COMODIN_COMPLETO) {
      tipo = TipoParte::Completo;
      expresion.clear();
    }
    // Unnamed groups are numbered 0, 1, … in the order they appear. Since names cannot begin with
    // a digit, these numbers cannot clash with a written name.
    std::string nombre_parte = nombre ? nombre->valor : std::to_string(siguiente_numero_++);
    // Fijo parts have empty names and group names are never empty, so only groups can collide
    // here.
    for (const Parte& p : partes_) {
      if (p.nombre == nombre_parte) {
        error_ = "duplicate group name";
        return false;
      }
    }
    auto prefijo_cod = codificar(prefijo);
    if (!prefijo_cod) return false;
    auto sufijo_cod = codificar(sufijo);
    if (!sufijo_cod) return false;
    partes_.push_back({tipo, std::move(expresion), modificador, std::move(nombre_parte), std::move(*prefijo_cod),
                       std::move(*sufijo_cod)});
    return true;
  }

  std::vector<Token> tokens_;
  const Opciones& opciones_;
  const Codificador& codificar_;
  std::string segmento_;       // the expression of a segment wildcard with these options
  std::vector<Parte> partes_;
  std::string pendiente_;      // fixed text not yet made a part
  std::string error_ = "invalid pattern";
  std::size_t siguiente_ = 0;  // index of the next token to consume
  int siguiente_numero_ = 0;   // the name of the next unnamed group
};

const char* texto_modificador(Modificador m) {
  switch (m) {
    case Modificador::CeroOMas: return "*";
    case Modificador::Opcional: return "?";
    case Modificador::UnoOMas: return "+";
    case Modificador::Ninguno: break;
  }
  return "";
}

// The whole expression is anchored with ^ and $. For example, ":id" after prefix "/" with
// delimiter "/" gives "^(?:\/([^\/]+?))$".
std::string generar(const std::vector<Parte>& partes, const Opciones& o) {
  std::string r = "^";
  for (const Parte& p : partes) {
    const char* mod = texto_modificador(p.modificador);
    if (p.tipo == TipoParte::Fijo) {
      if (p.modificador == Modificador::Ninguno) {
        r += escapar_expresion(p.valor);
      } else {
        r += "(?:" + escapar_expresion(p.valor) + ")" + mod;
      }
      continue;
    }
    std::string v = p.tipo == TipoParte::Segmento ? expresion_segmento(o)
                     : p.tipo == TipoParte::Completo ? COMODIN_COMPLETO
                                                     : p.valor;
    bool repite = p.modificador == Modificador::CeroOMas || p.modificador == Modificador::UnoOMas;
    if (p.prefijo.empty() && p.sufijo.empty()) {
      // With no affixes, a repeating group wraps its value in a non-capturing group so that one
      // capture takes every repetition, e.g. "((?:v)+)".
      r += repite ? "((?:" + v + ")" + mod + ")" : "(" + v + ")" + mod;
      continue;
    }
    std::string pre = escapar_expresion(p.prefijo), suf = escapar_expresion(p.sufijo);
    if (!repite) {
      r += "(?:" + pre + "(" + v + ")" + suf + ")" + mod;
      continue;
    }
    // The prefix and suffix stand between repeated values, not before the first or after
    // the last.
    r += "(?:" + pre + "((?:" + v + ")(?:" + suf + pre + "(?:" + v + "))*)" + suf + ")";
    // '*' makes the whole affixed repetition optional, while '+' leaves at least one value
    // required.
    if (p.modificador == Modificador::CeroOMas) r += "?";
  }
  return r + "$";
}

}  // namespace

base::Resultado<std::vector<Token>> tokenizar(std::string_view entrada, Politica politica) {
  return Tokenizador(entrada, politica).ejecutar();
}

// Strict tokenizing means Invalido tokens never reach Analizador. Any error from the tokenizer,
// the parser or the encoder is passed on unchanged.
base::Resultado<std::string> expresion_componente(std::string_view patron, const Opciones& opciones,
                                                  const Codificador& codificar) {
  auto tokens = tokenizar(patron, Politica::Estricta);
  if (!tokens) return base::fallo(tokens.error());
  auto partes = Analizador(std::move(tokens.valor()), opciones, codificar).ejecutar();
  if (!partes) return base::fallo(partes.error());
  return generar(partes.valor(), opciones);
}

}  // namespace web::patron
