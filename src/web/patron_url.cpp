/*
 * Compiles a URL pattern text into one RE2 expression per URL component and matches parsed URLs
 * against them. PatronUrl::compilar tokenizes the text tolerantly, lets AnalizadorConstructor cut
 * the input into eight component texts, fills the ones left out with wildcards, and then turns
 * each text into an anchored expression with its own options and encoder. The protocol is compiled
 * first, because whether it can match a special scheme picks the path's options and encoder.
 * coincide then asks every component expression to match the whole of the corresponding value of
 * the URL.
 */
#include "web/patron_url.h"

#include <optional>
#include <string>

#include <re2/re2.h>

#include "web/patron_texto.h"
#include "web/url_interno.h"

namespace web {

namespace {

using patron::TipoToken;
using patron::Token;

// The order is the index into Textos, into PatronUrl::componentes_ and into the values built in
// coincide; N_COMPONENTES is 8, the header's array size.
enum Componente { PROTOCOLO, USUARIO, CLAVE, HOST, PUERTO, RUTA, CONSULTA, FRAGMENTO, N_COMPONENTES };

using Textos = std::array<std::optional<std::string>, N_COMPONENTES>;

// A protocol pattern counts as special when its expression fully matches at least one of these;
// for example the pattern "*" matches "http", so it is special.
constexpr std::array<std::string_view, 6> ESQUEMAS_ESPECIALES = {"ftp", "file", "http", "https", "ws", "wss"};

using Expresion = std::shared_ptr<const re2::RE2>;

// Nothing when the engine refuses the expression. A pattern text comes from the table, but the
// fuzzer hands in any text: the engine must neither print nor abort on one it cannot read.
Expresion compilar_expresion(const std::string& expresion) {
  // RE2 reports a bad expression through ok() rather than by throwing; turning logging off keeps
  // that report silent.
  re2::RE2::Options opciones;
  opciones.set_log_errors(false);
  auto re = std::make_shared<const re2::RE2>(expresion, opciones);
  if (!re->ok()) return nullptr;
  return re;
}

bool coincide_entera(std::string_view texto, const re2::RE2& re) {
  // FullMatch anchors both ends, so a match of only part of the text does not count; building the
  // StringPiece from data and size keeps any embedded NUL bytes in the text.
  return re2::RE2::FullMatch(re2::StringPiece(texto.data(), texto.size()), re);
}

bool algun_especial(const re2::RE2& protocolo) {
  for (std::string_view e : ESQUEMAS_ESPECIALES) {
    if (coincide_entera(e, protocolo)) return true;
  }
  return false;
}

// ---- Encoding of the fixed pieces, as the URL parser would write each component ----------

using url_interno::Conjunto;

// Empty input gives empty output; each byte is appended as the set demands, with no validation, so
// these encoders never fail.
std::string por_ciento(std::string_view texto, Conjunto conjunto) {
  std::string salida;
  url_interno::anadir_codificado(salida, texto, conjunto);
  return salida;
}

// The first character must be a letter; later ones may also be digits, "+", "-" or ".". Upper case
// is folded: "HTTP+x" gives "http+x", while "1ab" fails at i == 0. An empty piece is accepted as
// empty.
base::Resultado<std::string> codificar_protocolo(std::string_view v) {
  if (v.empty()) return std::string();
  std::string salida;
  for (std::size_t i = 0; i < v.size(); ++i) {
    char c = v[i];
    bool letra = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool resto = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letra && (i == 0 || !resto)) return base::fallo("invalid protocol");
    salida += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return salida;
}

// The username and the password share the userinfo set; the opaque path only encodes C0 controls,
// as the parser's opaque-path state does.
base::Resultado<std::string> codificar_usuario(std::string_view v) { return por_ciento(v, Conjunto::info_usuario); }
base::Resultado<std::string> codificar_consulta(std::string_view v) { return por_ciento(v, Conjunto::consulta); }
base::Resultado<std::string> codificar_fragmento(std::string_view v) { return por_ciento(v, Conjunto::fragmento); }
base::Resultado<std::string> codificar_ruta_opaca(std::string_view v) { return por_ciento(v, Conjunto::control_c0); }

// Hosts are written as a special URL writes them (lower case, IDNA, IPv4 numbers), so that a
// pattern's host compares with the hosts of the web addresses it is matched against.
base::Resultado<std::string> codificar_host(std::string_view v) {
  if (v.empty()) return std::string();
  // The second argument is what tomar_host passes as !especial(), so false parses the piece with a
  // special URL's host rules. An empty piece returns early without being parsed.
  return url_interno::analizar_host(v, false);
}

// Only hex digits, brackets and colons are accepted, with hex letters lowered: "[::AB]" gives
// "[::ab]", "[::G]" fails.
base::Resultado<std::string> codificar_host_ipv6(std::string_view v) {
  std::string salida;
  for (char c : v) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':') return base::fallo("invalid IPv6 hostname");
    salida += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
  }
  return salida;
}

base::Resultado<std::string> codificar_puerto(std::string_view v) {
  if (v.empty()) return std::string();
  // The check runs after each digit, so a long run of digits fails before the value can overflow;
  // leading zeros vanish through to_string, so "0080" gives "80".
  unsigned long valor = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return base::fallo("invalid port");
    valor = valor * 10 + static_cast<unsigned long>(c - '0');
    if (valor > 65535) return base::fallo("invalid port");
  }
  return std::to_string(valor);
}

base::Resultado<std::string> codificar_ruta(std::string_view v) {
  if (v.empty()) return std::string();
  // The piece is parsed as a path of its own. Without a leading slash one is lent, with a
  // character behind it so that a leading dot is not read as a dot segment.
  bool barra = v.front() == '/';
  std::string ruta = barra ? "" : "/-";
  for (char c : v) {
    // "?" and "#" are escaped so that the parse keeps them inside the path instead of opening a
    // query or a fragment.
    if (c == '?') ruta += "%3F";
    else if (c == '#') ruta += "%23";
    else ruta += c;
  }
  // The path is normalised by the URL parser itself; "a/../b" becomes "/-a/../b", whose pathname
  // is "/-/b", and substr(2) turns it back into "/b".
  auto url = Url::analizar("x-patron://p" + ruta);
  if (!url) return base::fallo("invalid pathname");
  std::string salida = url.valor().pathname();
  return barra ? salida : salida.substr(2);
}

// ---- The constructor string ---------------------------------------------------------------

enum class Estado { Inicio, Protocolo, Autoridad, Usuario, Clave, Host, Puerto, Ruta, Consulta, Fragmento, Hecho };

// Splits a constructor string into component texts by walking its tokens as a state machine. Each
// text is the raw input between the start of the token at inicio_ and the start of the token at
// pos_. Tokens inside a group are not shown to paso, so delimiters written within braces never
// split a component. entrada_ must outlive the analyser.
class AnalizadorConstructor {
 public:
  AnalizadorConstructor(std::string_view entrada, std::vector<Token> tokens)
      : entrada_(entrada), tokens_(std::move(tokens)) {}

  base::Resultado<Textos> ejecutar() {
    while (pos_ < tokens_.size()) {
      // cambiar and the rewinds set incremento_ to 0, leaving pos_ exactly where they put it;
      // every other step moves one token.
      incremento_ = 1;
      if (tokens_[pos_].tipo == TipoToken::Fin) {
        // No ":" was seen, so the text has no protocol: it is rewound and re-read as a path, query
        // or fragment, and then fails at the protocol check below.
        if (estado_ == Estado::Inicio) {
          rebobinar();
          if (es(pos_, "#")) cambiar(Estado::Fragmento, 1);
          else if (es_consulta()) cambiar(Estado::Consulta, 1);
          else cambiar(Estado::Ruta, 0);
          pos_ += incremento_;
          continue;
        }
        if (estado_ == Estado::Autoridad) {
          rebobinar_y(Estado::Host);
          pos_ += incremento_;
          continue;
        }
        // cambiar stores the last component, cut at the Fin token's offset.
        cambiar(Estado::Hecho, 0);
        break;
      }
      // Depth is counted so nested groups close only at their own Cerrar; the Cerrar token then
      // goes on to paso, where es() never matches it.
      if (tokens_[pos_].tipo == TipoToken::Abrir) {
        ++grupos_;
        pos_ += incremento_;
        continue;
      }
      if (grupos_ > 0) {
        if (tokens_[pos_].tipo == TipoToken::Cerrar) {
          --grupos_;
        } else {
          pos_ += incremento_;
          continue;
        }
      }
      // paso fails only in Hecho state.
      if (!paso()) return base::fallo("invalid pattern");
      pos_ += incremento_;
    }
    if (componentes_[HOST] && !componentes_[PUERTO]) componentes_[PUERTO] = "";  // no port given means the default port
    // For example "/foo" ends here.
    if (!componentes_[PROTOCOLO]) return base::fallo("a pattern without a base needs a protocol");
    return componentes_;
  }

 private:
  // Clamps any index past the end to the last token, so lookahead such as pos_ + 2 stays in range;
  // it needs a non-empty token list.
  const Token& token(std::size_t i) const { return i < tokens_.size() ? tokens_[i] : tokens_.back(); }

  // Only literal tokens count as delimiters, so a ":" inside a name or a regular-expression group
  // never splits a component.
  bool es(std::size_t i, std::string_view valor) const {
    const Token& t = token(i);
    return t.valor == valor &&
           (t.tipo == TipoToken::Caracter || t.tipo == TipoToken::Escapado || t.tipo == TipoToken::Invalido);
  }
  // A "?" that is a plain character opens a query. A "?" token of another kind opens one only
  // where it cannot be a modifier: at the start, or after anything but a name, an expression, a
  // group close or an asterisk. In "/:id?" it modifies the name; in "/a?x" it opens the query.
  bool es_consulta() const {
    if (es(pos_, "?")) return true;
    if (tokens_[pos_].valor != "?") return false;
    if (pos_ == 0) return true;
    TipoToken previo = token(pos_ - 1).tipo;
    return !(previo == TipoToken::Nombre || previo == TipoToken::Expresion || previo == TipoToken::Cerrar ||
             previo == TipoToken::Asterisco);
  }

  std::string componente() const {
    std::size_t desde = token(inicio_).indice, hasta = tokens_[pos_].indice;
    return std::string(entrada_.substr(desde, hasta - desde));
  }

  static std::optional<Componente> componente_de(Estado e) {
    switch (e) {
      case Estado::Protocolo: return PROTOCOLO;
      case Estado::Usuario: return USUARIO;
      case Estado::Clave: return CLAVE;
      case Estado::Host: return HOST;
      case Estado::Puerto: return PUERTO;
      case Estado::Ruta: return RUTA;
      case Estado::Consulta: return CONSULTA;
      case Estado::Fragmento: return FRAGMENTO;
      default: return std::nullopt;
    }
  }

  void cambiar(Estado nuevo, std::size_t salto) {
    if (auto c = componente_de(estado_)) componentes_[*c] = componente();
    if (estado_ != Estado::Inicio && nuevo != Estado::Hecho) {
      bool antes_del_host = estado_ == Estado::Protocolo || estado_ == Estado::Autoridad ||
                            estado_ == Estado::Usuario || estado_ == Estado::Clave;
      bool hasta_puerto = antes_del_host || estado_ == Estado::Host || estado_ == Estado::Puerto;
      if (antes_del_host && (nuevo == Estado::Puerto || nuevo == Estado::Ruta || nuevo == Estado::Consulta ||
                             nuevo == Estado::Fragmento) && !componentes_[HOST]) {
        componentes_[HOST] = "";
      }
      if (hasta_puerto && (nuevo == Estado::Consulta || nuevo == Estado::Fragmento) && !componentes_[RUTA]) {
        componentes_[RUTA] = especial_ ? "/" : "";
      }
      if ((hasta_puerto || estado_ == Estado::Ruta) && nuevo == Estado::Fragmento && !componentes_[CONSULTA]) {
        componentes_[CONSULTA] = "";
      }
    }
    estado_ = nuevo;
    // salto skips the delimiter tokens (1 for ":", "?" or "#", 3 for "://"), so the next component
    // starts after them.
    pos_ += salto;
    inicio_ = pos_;
    incremento_ = 0;
  }

  // Back to the first token of the current component, with no step, so those tokens are read again
  // in the new state.
  void rebobinar() {
    pos_ = inicio_;
    incremento_ = 0;
  }
  void rebobinar_y(Estado e) {
    rebobinar();
    estado_ = e;
  }

  bool protocolo_especial() {
    // A protocol that fails to encode or compile counts as not special here; compilar reports the
    // failure when it compiles the protocol itself.
    auto expresion = patron::expresion_componente(componente(), patron::OPCIONES_PREDETERMINADAS, codificar_protocolo);
    if (!expresion) return false;
    Expresion re = compilar_expresion(expresion.valor());
    return re && algun_especial(*re);
  }

  // After the host or the port, a path, a query or a fragment may start.
  void tras_autoridad() {
    if (es(pos_, "/")) cambiar(Estado::Ruta, 0);
    else if (es_consulta()) cambiar(Estado::Consulta, 1);
    else if (es(pos_, "#")) cambiar(Estado::Fragmento, 1);
  }

  bool paso() {
    switch (estado_) {
      case Estado::Inicio:
        // The first ":" shows there is a protocol; the text is re-read from its start as one.
        if (es(pos_, ":")) rebobinar_y(Estado::Protocolo);
        break;
      case Estado::Protocolo:
        if (es(pos_, ":")) {
          especial_ = protocolo_especial();
          Estado siguiente = Estado::Ruta;
          std::size_t salto = 1;
          // "://" leads to the authority, skipping three tokens; a special protocol without the
          // slashes still reads an authority, so "https:host/x" has host "host".
          if (es(pos_ + 1, "/") && es(pos_ + 2, "/")) {
            siguiente = Estado::Autoridad;
            salto = 3;
          } else if (especial_) {
            siguiente = Estado::Autoridad;
          }
          cambiar(siguiente, salto);
        }
        break;
      case Estado::Autoridad:
        // An "@" anywhere in the authority means credentials come first, so the authority is
        // re-read as the username.
        if (es(pos_, "@")) rebobinar_y(Estado::Usuario);
        else if (es(pos_, "/") || es_consulta() || es(pos_, "#")) rebobinar_y(Estado::Host);
        break;
      case Estado::Usuario:
        if (es(pos_, ":")) cambiar(Estado::Clave, 1);
        else if (es(pos_, "@")) cambiar(Estado::Host, 1);
        break;
      case Estado::Clave:
        if (es(pos_, "@")) cambiar(Estado::Host, 1);
        break;
      case Estado::Host:
        // Brackets are counted so that the colons of "[::1]" do not start a port.
        if (es(pos_, "[")) ++corchetes_;
        else if (es(pos_, "]")) --corchetes_;
        else if (es(pos_, ":") && corchetes_ == 0) cambiar(Estado::Puerto, 1);
        else tras_autoridad();
        break;
      case Estado::Puerto:
        tras_autoridad();
        break;
      case Estado::Ruta:
        if (es_consulta()) cambiar(Estado::Consulta, 1);
        else if (es(pos_, "#")) cambiar(Estado::Fragmento, 1);
        break;
      case Estado::Consulta:
        if (es(pos_, "#")) cambiar(Estado::Fragmento, 1);
        break;
      // Everything up to Fin belongs to the fragment.
      case Estado::Fragmento:
        break;
      case Estado::Hecho:
        return false;
    }
    return true;
  }

  std::string_view entrada_;
  std::vector<Token> tokens_;
  Textos componentes_;  // each component's pattern text, once its part of the input is read
  Estado estado_ = Estado::Inicio;
  // The token where the current component starts, the token being looked at, and how far the
  // next step moves.
  std::size_t inicio_ = 0, pos_ = 0, incremento_ = 1;
  // grupos_ is the depth of open groups, corchetes_ the depth of brackets in the host; especial_
  // is set when the protocol ends.
  int grupos_ = 0, corchetes_ = 0;
  bool especial_ = false;
};

bool host_ipv6(std::string_view h) {
  // "[" first, or a group brace or an escape followed by "[", picks the IPv6 encoder; "{[::1]}"
  // qualifies.
  return h.size() >= 2 && (h[0] == '[' || ((h[0] == '{' || h[0] == '\\') && h[1] == '['));
}

base::Resultado<Expresion> expresion_de(std::string_view patron, const patron::Opciones& opciones,
                                        const patron::Codificador& codificar) {
  // The two failures differ: the pattern's own syntax, or an expression RE2 refuses.
  auto expresion = patron::expresion_componente(patron, opciones, codificar);
  if (!expresion) return base::fallo(expresion.error());
  Expresion re = compilar_expresion(expresion.valor());
  if (!re) return base::fallo("regular expression not supported");
  return re;
}

}  // namespace

base::Resultado<PatronUrl> PatronUrl::compilar(std::string_view texto) {
  auto tokens = patron::tokenizar(texto, patron::Politica::Tolerante);
  if (!tokens) return base::fallo(tokens.error());
  auto leidos = AnalizadorConstructor(texto, std::move(tokens.valor())).ejecutar();
  if (!leidos) return base::fallo(leidos.error());
  Textos& c = leidos.valor();

  // The shell's rule: a path left out, empty or "/" is any path; a query or fragment left out
  // or empty is any query or fragment.
  if (!c[RUTA] || c[RUTA]->empty() || *c[RUTA] == "/") c[RUTA] = "*";
  if (!c[CONSULTA] || c[CONSULTA]->empty()) c[CONSULTA] = "*";
  if (!c[FRAGMENTO] || c[FRAGMENTO]->empty()) c[FRAGMENTO] = "*";
  for (auto& t : c) {
    if (!t) t = "*";
  }
  if (auto predeterminado = puerto_por_defecto(*c[PROTOCOLO]);
      predeterminado && *c[PUERTO] == std::to_string(*predeterminado)) {
    c[PUERTO] = "";
  }

  PatronUrl p;
  struct Paso {
    Componente componente;
    const patron::Opciones* opciones;
    base::Resultado<std::string> (*codificar)(std::string_view);
  };
  // These five come first because the path's choice below needs the compiled protocol.
  const Paso pasos[] = {
      {PROTOCOLO, &patron::OPCIONES_PREDETERMINADAS, codificar_protocolo},
      {USUARIO, &patron::OPCIONES_PREDETERMINADAS, codificar_usuario},
      {CLAVE, &patron::OPCIONES_PREDETERMINADAS, codificar_usuario},
      {HOST, &patron::OPCIONES_HOST, host_ipv6(*c[HOST]) ? codificar_host_ipv6 : codificar_host},
      {PUERTO, &patron::OPCIONES_PREDETERMINADAS, codificar_puerto},
  };
  for (const Paso& paso : pasos) {
    auto re = expresion_de(*c[paso.componente], *paso.opciones, paso.codificar);
    if (!re) return base::fallo(re.error());
    p.componentes_[paso.componente] = std::move(re.valor());
  }
  // A protocol that can match a special scheme gets a path with "/" as delimiter and prefix,
  // encoded as a special URL's path; otherwise the path is opaque.
  const bool especial = algun_especial(*p.componentes_[PROTOCOLO]);
  const Paso resto[] = {
      {RUTA, especial ? &patron::OPCIONES_RUTA : &patron::OPCIONES_PREDETERMINADAS,
       especial ? codificar_ruta : codificar_ruta_opaca},
      {CONSULTA, &patron::OPCIONES_PREDETERMINADAS, codificar_consulta},
      {FRAGMENTO, &patron::OPCIONES_PREDETERMINADAS, codificar_fragmento},
  };
  for (const Paso& paso : resto) {
    auto re = expresion_de(*c[paso.componente], *paso.opciones, paso.codificar);
    if (!re) return base::fallo(re.error());
    p.componentes_[paso.componente] = std::move(re.valor());
  }
  return p;
}

bool PatronUrl::coincide(const Url& url) const {
  // Values follow the Componente order; an absent host, query or fragment is compared as "", which
  // "*" matches. The scheme carries no ":".
  const std::string valores[N_COMPONENTES] = {
      url.esquema(),
      url.username(),
      url.password(),
      url.host_texto().value_or(""),
      url.port(),
      url.pathname(),
      url.consulta().value_or(""),
      url.fragmento().value_or(""),
  };
  for (int i = 0; i < N_COMPONENTES; ++i) {
    // The first component that does not match ends the check.
    if (!coincide_entera(valores[i], *componentes_[i])) return false;
  }
  return true;
}

}  // namespace web
