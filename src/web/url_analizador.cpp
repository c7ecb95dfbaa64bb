// The basic URL parser: a state machine over the input's bytes. Every decision it takes is on an
// ASCII byte, and every byte of a non-ASCII code point is percent-encoded or copied whole, so
// walking UTF-8 bytes gives what walking code points would.
#include "base/texto.h"
#include "web/url.h"
#include "web/url_interno.h"

namespace web {

using url_interno::anadir_codificado;
using url_interno::Conjunto;
using url_interno::es_alfa;
using url_interno::es_digito;
using url_interno::minuscula;

// A one-shot parser: it owns its prepared copy of the input, reads the base through a pointer that
// must stay valid during ejecutar, and builds url_ in place through Url's friendship. buffer_ is
// shared by the states in turn, gathering the scheme, the authority, the host, the port or a path
// segment, and is emptied whenever one of them is taken.
class AnalizadorUrl {
 public:
  AnalizadorUrl(std::string entrada, const Url* base) : entrada_(std::move(entrada)), base_(base) {}
  base::Resultado<Url> ejecutar();

 private:
  enum class Estado {
    inicio_esquema,
    esquema,
    sin_esquema,
    relativo_o_autoridad_especial,
    ruta_o_autoridad,
    relativo,
    barra_relativa,
    barras_autoridad_especial,
    ignorar_barras_autoridad_especial,
    autoridad,
    host,
    puerto,
    archivo,
    barra_archivo,
    host_archivo,
    inicio_ruta,
    ruta,
    ruta_opaca,
    consulta,
    fragmento,
  };
  // en() returns bytes as 0 to 255, so -1 cannot be mistaken for a byte.
  static constexpr int fin = -1;

  int en(std::size_t p) const { return p < entrada_.size() ? static_cast<unsigned char>(entrada_[p]) : fin; }
  bool sigue(std::size_t p, char c) const { return p + 1 < entrada_.size() && entrada_[p + 1] == c; }
  bool especial() const { return es_esquema_especial(url_.esquema_); }
  // "/", or "\" in a special URL: where a path segment ends.
  bool es_barra(int c) const { return c == '/' || (c == '\\' && especial()); }
  bool termina_autoridad(int c) const { return c == fin || c == '?' || c == '#' || es_barra(c); }
  bool empieza_con_letra_de_unidad(std::size_t p) const;
  void acortar_ruta();
  void copiar_autoridad_de_base();
  bool abrir_consulta_o_fragmento(int c, Estado& estado);
  base::Resultado<void> tomar_host();
  // A state may move p: back one to hand the same byte to the next state, or forward one to skip a
  // byte it has looked at through sigue.
  base::Resultado<void> paso(Estado& estado, std::size_t& p);

  std::string entrada_;
  const Url* base_;
  Url url_;
  std::string buffer_;
  // arroba_vista_: an "@" has closed credentials; clave_vista_: a ":" in them began the password;
  // dentro_de_corchetes_: the host is inside an IPv6 bracket, where ":" is no port.
  bool arroba_vista_ = false;
  bool dentro_de_corchetes_ = false;
  bool clave_vista_ = false;
};

namespace {

// "C:" and "c|" both count.
bool es_letra_de_unidad(std::string_view s) {
  return s.size() == 2 && es_alfa(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

bool es_letra_de_unidad_normalizada(std::string_view s) { return es_letra_de_unidad(s) && s[1] == ':'; }

// Only a is folded, so b must already be in lower case: "%2E" equals "%2e".
bool igual_sin_mayusculas(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (minuscula(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(b[i])) return false;
  }
  return true;
}

bool es_punto(std::string_view s) { return s == "." || igual_sin_mayusculas(s, "%2e"); }

// Percent-encoded dots count too: "%2E%2e" is a double-dot segment.
bool es_doble_punto(std::string_view s) {
  return s == ".." || igual_sin_mayusculas(s, ".%2e") || igual_sin_mayusculas(s, "%2e.") ||
         igual_sin_mayusculas(s, "%2e%2e");
}

// Ill-formed UTF-8 repaired, leading and trailing C0 controls and spaces cut, and every tab and
// newline dropped, in one pass.
std::string preparar(std::string_view cruda) {
  // Bytes up to 0x20 are cut from both ends before the UTF-8 repair; tabs and newlines inside are
  // then dropped.
  std::size_t inicio = 0, final = cruda.size();
  while (inicio < final && static_cast<unsigned char>(cruda[inicio]) <= 0x20) ++inicio;
  while (final > inicio && static_cast<unsigned char>(cruda[final - 1]) <= 0x20) --final;
  const auto reparada = base::texto_valido(cruda.substr(inicio, final - inicio));
  std::string salida;
  salida.reserve(reparada.size());
  for (char c : reparada) {
    if (c != '\t' && c != '\n' && c != '\r') salida.push_back(c);
  }
  return salida;
}

}  // namespace

// A drive letter must be followed by the end or by "/", "\", "?" or "#": "C:/x" qualifies, "C:x"
// does not.
bool AnalizadorUrl::empieza_con_letra_de_unidad(std::size_t p) const {
  if (p + 2 > entrada_.size() || !es_letra_de_unidad(std::string_view(entrada_).substr(p, 2))) return false;
  const int tercero = en(p + 2);
  return tercero == fin || tercero == '/' || tercero == '\\' || tercero == '?' || tercero == '#';
}

void AnalizadorUrl::acortar_ruta() {
  auto& ruta = url_.ruta_;
  if (url_.esquema_ == "file" && ruta.size() == 1 && es_letra_de_unidad_normalizada(ruta.front())) return;
  if (!ruta.empty()) ruta.pop_back();
}

void AnalizadorUrl::copiar_autoridad_de_base() {
  url_.usuario_ = base_->usuario_;
  url_.clave_ = base_->clave_;
  url_.host_ = base_->host_;
  url_.puerto_ = base_->puerto_;
}

// "?" opens an empty query and "#" an empty fragment, from wherever the parser stands.
bool AnalizadorUrl::abrir_consulta_o_fragmento(int c, Estado& estado) {
  // The query or fragment becomes empty, not null, so the serialisation still writes its "?" or
  // "#".
  if (c == '?') {
    url_.consulta_ = "";
    estado = Estado::consulta;
  } else if (c == '#') {
    url_.fragmento_ = "";
    estado = Estado::fragmento;
  } else {
    return false;
  }
  return true;
}

base::Resultado<void> AnalizadorUrl::tomar_host() {
  // Non-special URLs get opaque-host rules; the buffer is cleared only on success.
  auto host = url_interno::analizar_host(buffer_, !especial());
  if (!host) return base::fallo(host.error());
  url_.host_ = std::move(host.valor());
  buffer_.clear();
  return {};
}

base::Resultado<Url> AnalizadorUrl::ejecutar() {
  Estado estado = Estado::inicio_esquema;
  // The pointer may step back by one (to hand the same byte to another state) or, in the authority
  // state, back over the buffer; unsigned wrap-around below zero is undone by the loop's increment.
  for (std::size_t p = 0; p <= entrada_.size(); ++p) {
    auto hecho = paso(estado, p);
    if (!hecho) return base::fallo(hecho.error());
  }
  url_.reserializar();
  return std::move(url_);
}

base::Resultado<void> AnalizadorUrl::paso(Estado& estado, std::size_t& p) {
  const int c = en(p);
  switch (estado) {
    case Estado::inicio_esquema:
      if (c != fin && es_alfa(static_cast<unsigned char>(c))) {
        buffer_.push_back(static_cast<char>(minuscula(static_cast<unsigned char>(c))));
        estado = Estado::esquema;
      } else {
        estado = Estado::sin_esquema;
        --p;
      }
      break;

    case Estado::esquema:
      if (c != fin && (es_alfa(static_cast<unsigned char>(c)) || es_digito(static_cast<unsigned char>(c)) ||
                       c == '+' || c == '-' || c == '.')) {
        buffer_.push_back(static_cast<char>(minuscula(static_cast<unsigned char>(c))));
      } else if (c == ':') {
        // "mailto:x" takes the last branch: one empty opaque segment, filled byte by byte
        // afterwards.
        url_.esquema_ = std::move(buffer_);
        buffer_.clear();
        if (url_.esquema_ == "file") {
          estado = Estado::archivo;
        } else if (especial() && base_ != nullptr && base_->esquema_ == url_.esquema_) {
          estado = Estado::relativo_o_autoridad_especial;
        } else if (especial()) {
          estado = Estado::barras_autoridad_especial;
        } else if (sigue(p, '/')) {
          estado = Estado::ruta_o_autoridad;
          // Skips the first "/", so ruta_o_autoridad looks at the byte after it.
          ++p;
        } else {
          url_.ruta_opaca_ = true;
          url_.ruta_.assign(1, std::string());
          estado = Estado::ruta_opaca;
        }
      } else {
        // Not a scheme after all: start over from the first byte as a relative input.
        buffer_.clear();
        estado = Estado::sin_esquema;
        // The loop's increment wraps p back to 0: "ab/c" is re-read from "a" as a relative input.
        p = static_cast<std::size_t>(-1);
      }
      break;

    case Estado::sin_esquema:
      if (base_ == nullptr) return base::fallo("relative URL without a base");
      if (base_->ruta_opaca_ && c != '#') return base::fallo("relative URL against a base with an opaque path");
      // An opaque-path base only takes a fragment: its scheme, path and query are copied and the
      // "#" is consumed here.
      if (base_->ruta_opaca_) {
        url_.esquema_ = base_->esquema_;
        url_.ruta_opaca_ = true;
        url_.ruta_ = base_->ruta_;
        url_.consulta_ = base_->consulta_;
        url_.fragmento_ = "";
        estado = Estado::fragmento;
      } else {
        estado = base_->esquema_ == "file" ? Estado::archivo : Estado::relativo;
        --p;
      }
      break;

    case Estado::relativo_o_autoridad_especial:
      // Both slashes are skipped; otherwise the same byte is re-read as relative.
      if (c == '/' && sigue(p, '/')) {
        estado = Estado::ignorar_barras_autoridad_especial;
        ++p;
      } else {
        estado = Estado::relativo;
        --p;
      }
      break;

    case Estado::ruta_o_autoridad:
      if (c == '/') {
        estado = Estado::autoridad;
      } else {
        estado = Estado::ruta;
        --p;
      }
      break;

    case Estado::relativo:
      url_.esquema_ = base_->esquema_;
      if (es_barra(c)) {
        estado = Estado::barra_relativa;
      } else {
        copiar_autoridad_de_base();
        url_.ruta_ = base_->ruta_;
        url_.consulta_ = base_->consulta_;
        if (!abrir_consulta_o_fragmento(c, estado) && c != fin) {
          url_.consulta_.reset();
          acortar_ruta();
          estado = Estado::ruta;
          --p;
        }
      }
      break;

    case Estado::barra_relativa:
      // "//h" reads an authority; "/x" keeps the base's authority with a new path.
      if (especial() && (c == '/' || c == '\\')) {
        estado = Estado::ignorar_barras_autoridad_especial;
      } else if (c == '/') {
        estado = Estado::autoridad;
      } else {
        copiar_autoridad_de_base();
        estado = Estado::ruta;
        --p;
      }
      break;

    case Estado::barras_autoridad_especial:
      estado = Estado::ignorar_barras_autoridad_especial;
      // Missing slashes are tolerated: the byte goes back and the next state skips any run of "/"
      // or "\".
      if (c == '/' && sigue(p, '/')) {
        ++p;
      } else {
        --p;
      }
      break;

    case Estado::ignorar_barras_autoridad_especial:
      if (c != '/' && c != '\\') {
        estado = Estado::autoridad;
        --p;
      }
      break;

    case Estado::autoridad:
      // For "u@v@h", the first "@" gives username "u"; the second appends "%40" and then "v",
      // giving "u%40v".
      if (c == '@') {
        // An earlier "@" belonged to the credentials; it goes to whichever of them is being read.
        if (arroba_vista_)
          anadir_codificado(clave_vista_ ? url_.clave_ : url_.usuario_, "%40", Conjunto::info_usuario);
        arroba_vista_ = true;
        for (char b : buffer_) {
          if (b == ':' && !clave_vista_) {
            clave_vista_ = true;
            continue;
          }
          anadir_codificado(clave_vista_ ? url_.clave_ : url_.usuario_, static_cast<unsigned char>(b),
                            Conjunto::info_usuario);
        }
        buffer_.clear();
      } else if (termina_autoridad(c)) {
        if (arroba_vista_ && buffer_.empty()) return base::fallo("credentials without a host");
        // p steps back over the buffer and the current byte; after the loop's increment it points
        // at the buffer's first byte, so the host state re-reads the whole host from there.
        p -= buffer_.size() + 1;
        buffer_.clear();
        estado = Estado::host;
      } else {
        buffer_.push_back(static_cast<char>(c));
      }
      break;

    case Estado::host:
      if (c == ':' && !dentro_de_corchetes_) {
        // ":" outside brackets ends the host: "[::1]:80" reaches the port only after "]".
        if (buffer_.empty()) return base::fallo("missing host");
        if (auto hecho = tomar_host(); !hecho) return hecho;
        estado = Estado::puerto;
      } else if (termina_autoridad(c)) {
        --p;
        if (especial() && buffer_.empty()) return base::fallo("missing host");
        if (auto hecho = tomar_host(); !hecho) return hecho;
        estado = Estado::inicio_ruta;
      } else {
        if (c == '[') dentro_de_corchetes_ = true;
        if (c == ']') dentro_de_corchetes_ = false;
        buffer_.push_back(static_cast<char>(c));
      }
      break;

    case Estado::puerto:
      if (c != fin && es_digito(static_cast<unsigned char>(c))) {
        buffer_.push_back(static_cast<char>(c));
      } else if (termina_autoridad(c)) {
        if (!buffer_.empty()) {
          // The check sits inside the loop, so a long run of digits fails before it can overflow.
          unsigned long numero = 0;
          for (char d : buffer_) {
            numero = numero * 10 + static_cast<unsigned long>(d - '0');
            if (numero > 65535) return base::fallo("port out of range");
          }
          const auto puerto = static_cast<std::uint16_t>(numero);
          if (puerto_por_defecto(url_.esquema_) == puerto) {
            url_.puerto_.reset();
          } else {
            url_.puerto_ = puerto;
          }
          buffer_.clear();
        }
        estado = Estado::inicio_ruta;
        --p;
      } else {
        // A byte that is neither a digit nor the end of the authority, as in "h:8a".
        return base::fallo("invalid port");
      }
      break;

    case Estado::archivo:
      url_.esquema_ = "file";
      // A file URL always has a host, empty unless set below.
      url_.host_ = "";
      if (c == '/' || c == '\\') {
        estado = Estado::barra_archivo;
      } else if (base_ != nullptr && base_->esquema_ == "file") {
        url_.host_ = base_->host_;
        url_.ruta_ = base_->ruta_;
        url_.consulta_ = base_->consulta_;
        if (!abrir_consulta_o_fragmento(c, estado) && c != fin) {
          url_.consulta_.reset();
          // An input starting with a drive letter replaces the base's path instead of resolving
          // against it.
          if (empieza_con_letra_de_unidad(p)) {
            url_.ruta_.clear();
          } else {
            acortar_ruta();
          }
          estado = Estado::ruta;
          --p;
        }
      } else {
        estado = Estado::ruta;
        --p;
      }
      break;

    case Estado::barra_archivo:
      if (c == '/' || c == '\\') {
        estado = Estado::host_archivo;
      } else {
        if (base_ != nullptr && base_->esquema_ == "file") {
          url_.host_ = base_->host_;
          // Unless the input brings its own drive letter, the base's drive letter stays the first
          // segment.
          if (!empieza_con_letra_de_unidad(p) && !base_->ruta_.empty() &&
              es_letra_de_unidad_normalizada(base_->ruta_.front())) {
            url_.ruta_.push_back(base_->ruta_.front());
          }
        }
        estado = Estado::ruta;
        --p;
      }
      break;

    case Estado::host_archivo:
      if (c == fin || c == '/' || c == '\\' || c == '?' || c == '#') {
        --p;
        if (es_letra_de_unidad(buffer_)) {
          // "file://C|/" names a drive, not a host: the buffer becomes the first path segment.
          estado = Estado::ruta;
        } else if (buffer_.empty()) {
          url_.host_ = "";
          estado = Estado::inicio_ruta;
        } else {
          if (auto hecho = tomar_host(); !hecho) return hecho;
          // "localhost" is written as the empty host.
          if (url_.host_ == "localhost") url_.host_ = "";
          estado = Estado::inicio_ruta;
        }
      } else {
        buffer_.push_back(static_cast<char>(c));
      }
      break;

    case Estado::inicio_ruta:
      // In a special URL a leading "/" or "\" is taken as the separator; any other byte is re-read
      // as the path's first byte.
      if (especial()) {
        estado = Estado::ruta;
        if (c != '/' && c != '\\') --p;
      } else if (!abrir_consulta_o_fragmento(c, estado) && c != fin) {
        estado = Estado::ruta;
        // A non-special URL at fin is left with an empty path.
        if (c != '/') --p;
      }
      break;

    case Estado::ruta:
      if (c == fin || c == '?' || c == '#' || es_barra(c)) {
        const bool barra = es_barra(c);
        // "/a/.." gives [""], so pathname "/"; "/a/." gives "/a/". The empty segment is added only
        // at the path's end, not before a slash.
        if (es_doble_punto(buffer_)) {
          acortar_ruta();
          if (!barra) url_.ruta_.emplace_back();
        } else if (es_punto(buffer_)) {
          if (!barra) url_.ruta_.emplace_back();
        } else {
          // A file URL's first segment "C|" is stored as "C:".
          if (url_.esquema_ == "file" && url_.ruta_.empty() && es_letra_de_unidad(buffer_)) buffer_[1] = ':';
          url_.ruta_.push_back(std::move(buffer_));
        }
        buffer_.clear();
        // Opens a query or fragment when c is "?" or "#"; after a slash or at the end it does
        // nothing.
        abrir_consulta_o_fragmento(c, estado);
      } else {
        anadir_codificado(buffer_, static_cast<unsigned char>(c), Conjunto::ruta);
      }
      break;

    case Estado::ruta_opaca:
      if (abrir_consulta_o_fragmento(c, estado)) break;
      if (c == ' ') {
        // A space just before the query or fragment is kept visible, or it would be lost as a
        // trailing space when the URL is parsed again without them.
        url_.ruta_.front() += (sigue(p, '?') || sigue(p, '#')) ? "%20" : " ";
      } else if (c != fin) {
        // Only C0 controls are encoded in an opaque path; the space is handled above.
        anadir_codificado(url_.ruta_.front(), static_cast<unsigned char>(c), Conjunto::control_c0);
      }
      break;

    case Estado::consulta:
      if (c == '#') {
        url_.fragmento_ = "";
        estado = Estado::fragmento;
      } else if (c != fin) {
        // Special schemes use a different query set from the others.
        anadir_codificado(*url_.consulta_, static_cast<unsigned char>(c),
                          especial() ? Conjunto::consulta_especial : Conjunto::consulta);
      }
      break;

    case Estado::fragmento:
      if (c != fin) anadir_codificado(*url_.fragmento_, static_cast<unsigned char>(c), Conjunto::fragmento);
      break;
  }
  return {};
}

base::Resultado<Url> Url::analizar(std::string_view entrada, const Url* base) {
  // Every parse prepares its input first, so states never see tabs, newlines or trimmed edges.
  return AnalizadorUrl(preparar(entrada), base).ejecutar();
}

}  // namespace web
