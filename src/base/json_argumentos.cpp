#include "base/json_argumentos.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "base/texto.h"

namespace base {

namespace {

using Json = nlohmann::json;

constexpr std::size_t LARGO_MINIMO = 64 * 1024;

// The content of a value string that is taken out of the body: where it starts, how long it is,
// and which value string of the body it is, counted from 0 in document order.
struct Tramo {
  std::size_t desde;
  std::size_t largo;
  std::size_t ordinal;
};

bool es_blanco(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Sixteen bytes compared at once; the compiler makes each comparison one vector instruction on
// every target it knows, where a byte at a time would take the body's length in branches.
using Bloque = unsigned char __attribute__((vector_size(16)));

// Where the run of plain string characters (anything but a control character, '"' and '\\')
// that starts at `i` ends: the first byte that is not one, or `n`. `con_no_ascii` tells whether
// the run holds bytes past ASCII, whose UTF-8 the parser would check.
std::size_t fin_de_llano(const char* datos, std::size_t i, std::size_t n, bool& con_no_ascii) {
  Bloque altos{};
  for (; i + sizeof(Bloque) <= n; i += sizeof(Bloque)) {
    Bloque b;
    std::memcpy(&b, datos + i, sizeof b);
    const auto fuera = (b < 0x20) | (b == '"') | (b == '\\');
    std::uint64_t mitades[2];
    std::memcpy(mitades, &fuera, sizeof mitades);
    if ((mitades[0] | mitades[1]) != 0) break;
    altos |= b;
  }
  std::uint64_t mitades[2];
  std::memcpy(mitades, &altos, sizeof mitades);
  con_no_ascii = ((mitades[0] | mitades[1]) & 0x8080808080808080ULL) != 0;
  while (i < n) {
    const auto c = static_cast<unsigned char>(datos[i]);
    if (c < 0x20 || c == '"' || c == '\\') break;
    con_no_ascii |= c >= 0x80;
    ++i;
  }
  return i;
}

// True when the bytes are well-formed UTF-8, as the parser requires of a string's content.
bool utf8_valido(std::string_view texto) {
  std::size_t i = 0;
  while (i < texto.size()) {
    if (static_cast<unsigned char>(texto[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t desde = i;
    if (leer_punto(texto, i) == 0xFFFD && texto.substr(desde, i - desde) != "\xEF\xBF\xBD") return false;
  }
  return true;
}

// The value strings of at least `largo_minimo` bytes whose content holds no control character
// and no backslash and is well-formed UTF-8: the parser would take such a content unchanged, so
// it may be taken out as it stands. A string followed by ':' is a key; in a JSON text every other string is a value.
// Where the text is not JSON the tramos may be wrong, but the parse of what remains fails just
// as the whole text's parse would: only the content of valid string tokens is ever removed.
std::vector<Tramo> tramos_largos(std::string_view texto, std::size_t largo_minimo) {
  std::vector<Tramo> tramos;
  const char* datos = texto.data();
  const std::size_t n = texto.size();
  std::size_t ordinal = 0;
  std::size_t i = 0;
  while (i < n) {
    const void* comilla = std::memchr(datos + i, '"', n - i);
    if (comilla == nullptr) break;
    const std::size_t inicio = static_cast<std::size_t>(static_cast<const char*>(comilla) - datos) + 1;
    bool con_no_ascii = false;
    std::size_t j = fin_de_llano(datos, inicio, n, con_no_ascii);
    bool llano = j < n && datos[j] == '"';
    while (j < n && datos[j] != '"') j += datos[j] == '\\' ? 2 : 1;
    if (j >= n) break;  // an open string: the parser rejects the text
    std::size_t siguiente = j + 1;
    while (siguiente < n && es_blanco(datos[siguiente])) ++siguiente;
    if (siguiente >= n || datos[siguiente] != ':') {
      // Ill-formed UTF-8 is left where it is, for the parser to refuse as it would anyway.
      llano = llano && j - inicio >= largo_minimo &&
              (!con_no_ascii || utf8_valido(std::string_view(datos + inicio, j - inicio)));
      if (llano) tramos.push_back({inicio, j - inicio, ordinal});
      ++ordinal;
    }
    i = j + 1;
  }
  return tramos;
}

// A mark of a text left where it lies: a binary value, which no JSON text can make, of this
// subtype, holding the text's address and length.
constexpr std::uint8_t SUBTIPO_MARCA = 0x73;

Json marca(std::string_view texto) {
  std::vector<std::uint8_t> bytes(sizeof(const char*) + sizeof(std::size_t));
  const char* datos = texto.data();
  const std::size_t largo = texto.size();
  std::memcpy(bytes.data(), &datos, sizeof datos);
  std::memcpy(bytes.data() + sizeof datos, &largo, sizeof largo);
  return Json::binary(std::move(bytes), SUBTIPO_MARCA);
}

// Where the contents taken out of the body go back: moved from texts of their own, or, with no
// such texts, as marks into the body for the members of the outermost object and as copies
// anywhere deeper.
struct Contenidos {
  std::vector<std::string>* propios;
  std::string_view texto;
};

// Builds the value as the library's own DOM parser does (a repeated key keeps its last value),
// but moves each string into place and puts the taken-out contents back at their ordinals, and
// stops at the first container past the depth limit. The library's parser keeps its own stack
// on the heap, so reaching that container costs no recursion.
class ConstructorValor {
 public:
  ConstructorValor(const std::vector<Tramo>& tramos, Contenidos contenidos)
      : tramos_(tramos), contenidos_(contenidos) {}

  bool null() { return poner(nullptr) != nullptr; }
  bool boolean(bool valor) { return poner(valor) != nullptr; }
  bool number_integer(Json::number_integer_t valor) { return poner(valor) != nullptr; }
  bool number_unsigned(Json::number_unsigned_t valor) { return poner(valor) != nullptr; }
  bool number_float(Json::number_float_t valor, const Json::string_t&) { return poner(valor) != nullptr; }
  bool string(Json::string_t& valor) {
    const std::size_t ordinal = ordinal_++;
    if (siguiente_ < tramos_.size() && tramos_[siguiente_].ordinal == ordinal) {
      const Tramo& t = tramos_[siguiente_];
      if (contenidos_.propios != nullptr) return poner(std::move((*contenidos_.propios)[siguiente_++])) != nullptr;
      ++siguiente_;
      const std::string_view contenido = contenidos_.texto.substr(t.desde, t.largo);
      const bool en_cima = pila_.size() == 1 && pila_.back()->is_object();
      return poner(en_cima ? marca(contenido) : Json(std::string(contenido))) != nullptr;
    }
    return poner(std::move(valor)) != nullptr;
  }
  bool binary(Json::binary_t& valor) { return poner(Json::binary(std::move(valor))) != nullptr; }
  bool start_object(std::size_t) { return abrir(Json::object()); }
  bool key(Json::string_t& clave) {
    elemento_ = &(*pila_.back())[clave];
    return true;
  }
  bool end_object() {
    pila_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return abrir(Json::array()); }
  bool end_array() {
    pila_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  Json& valor() { return raiz_; }
  bool demasiado_hondo() const { return hondo_; }

 private:
  bool abrir(Json contenedor) {
    if (pila_.size() >= PROFUNDIDAD_MAXIMA) {
      hondo_ = true;
      return false;
    }
    pila_.push_back(poner(std::move(contenedor)));
    return true;
  }

  // The pointers on the stack stay valid: values are only ever added to the innermost
  // container, which none of them points into.
  Json* poner(Json valor) {
    if (pila_.empty()) {
      raiz_ = std::move(valor);
      return &raiz_;
    }
    Json& arriba = *pila_.back();
    if (arriba.is_array()) {
      arriba.push_back(std::move(valor));
      return &arriba.back();
    }
    *elemento_ = std::move(valor);
    return elemento_;
  }

  const std::vector<Tramo>& tramos_;
  Contenidos contenidos_;
  std::size_t siguiente_ = 0;
  std::size_t ordinal_ = 0;
  Json raiz_;
  std::vector<Json*> pila_;
  Json* elemento_ = nullptr;
  bool hondo_ = false;
};

Resultado<Json> construir(std::string_view texto, const std::vector<Tramo>& tramos, Contenidos contenidos) {
  ConstructorValor constructor(tramos, contenidos);
  if (Json::sax_parse(texto.begin(), texto.end(), &constructor)) return std::move(constructor.valor());
  if (constructor.demasiado_hondo()) {
    return fallo("the body is nested deeper than " + std::to_string(PROFUNDIDAD_MAXIMA) + " levels");
  }
  return fallo("the body is not JSON text");
}

// What the parser sees: the text with each taken-out content left empty.
std::string esqueleto(std::string_view texto, const std::vector<Tramo>& tramos) {
  std::string resto;
  std::size_t quitado = 0;
  for (const Tramo& t : tramos) quitado += t.largo;
  resto.reserve(texto.size() - quitado);
  std::size_t desde = 0;
  for (const Tramo& t : tramos) {
    resto.append(texto, desde, t.desde - desde);
    desde = t.desde + t.largo;
  }
  resto.append(texto, desde, std::string::npos);
  return resto;
}

}  // namespace

namespace detalle {

Resultado<Json> analizar_json_argumentos(std::string texto, std::size_t largo_minimo) {
  const std::vector<Tramo> tramos = tramos_largos(texto, largo_minimo);
  std::vector<std::string> contenidos(tramos.size());
  if (tramos.empty()) return construir(texto, tramos, {&contenidos, {}});
  const std::string resto = esqueleto(texto, tramos);

  // The longest content keeps the text's own memory; the others are copied out of it first.
  std::size_t mayor = 0;
  for (std::size_t k = 1; k < tramos.size(); ++k) {
    if (tramos[k].largo > tramos[mayor].largo) mayor = k;
  }
  for (std::size_t k = 0; k < tramos.size(); ++k) {
    if (k != mayor) contenidos[k].assign(texto, tramos[k].desde, tramos[k].largo);
  }
  std::memmove(texto.data(), texto.data() + tramos[mayor].desde, tramos[mayor].largo);
  texto.resize(tramos[mayor].largo);
  contenidos[mayor] = std::move(texto);

  return construir(resto, tramos, {&contenidos, {}});
}

Resultado<Json> analizar_json_en_sitio(std::string_view texto, std::size_t largo_minimo) {
  const std::vector<Tramo> tramos = tramos_largos(texto, largo_minimo);
  if (tramos.empty()) return construir(texto, tramos, {nullptr, texto});
  return construir(esqueleto(texto, tramos), tramos, {nullptr, texto});
}

}  // namespace detalle

Resultado<nlohmann::json> analizar_json_argumentos(std::string texto) {
  return detalle::analizar_json_argumentos(std::move(texto), LARGO_MINIMO);
}

Resultado<nlohmann::json> analizar_json_en_sitio(std::string_view texto) {
  return detalle::analizar_json_en_sitio(texto, LARGO_MINIMO);
}

std::optional<std::string_view> texto_en_sitio(const nlohmann::json& valor) {
  if (!valor.is_binary()) return std::nullopt;
  const auto& bytes = valor.get_binary();
  const char* datos = nullptr;
  std::size_t largo = 0;
  if (!bytes.has_subtype() || bytes.subtype() != SUBTIPO_MARCA || bytes.size() != sizeof datos + sizeof largo) {
    return std::nullopt;
  }
  std::memcpy(&datos, bytes.data(), sizeof datos);
  std::memcpy(&largo, bytes.data() + sizeof datos, sizeof largo);
  return std::string_view(datos, largo);
}

void poner_texto_en_sitio(nlohmann::json& valor) {
  if (auto texto = texto_en_sitio(valor)) valor = std::string(*texto);
}

void poner_textos_en_sitio(nlohmann::json& valor) {
  if (!valor.is_object()) return;
  for (auto& miembro : valor) poner_texto_en_sitio(miembro);
}

}  // namespace base
