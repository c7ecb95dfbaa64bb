/*
 * Reads named string arguments out of a command's JSON object and turns each miss into the
 * rejection text a page sees. Each reader looks the key up with buscar, then checks the value's
 * type and builds any error from prefijo plus falta or tipo_inesperado. The readers that take a
 * mutable object use the buscar overload that first copies a text still left in the body into its
 * place. leer_vista takes the object as const, so it gets the overload that copies nothing and
 * answers a text left in the body where it lies.
 */
#include "plataforma/argumentos.h"

#include "base/json_argumentos.h"

namespace plataforma {

namespace {

using nlohmann::json;

// For command "abrir" and key "ruta" this gives "invalid args `ruta` for command `abrir`: ", which
// every rejection below starts with.
std::string prefijo(std::string_view comando, std::string_view clave) {
  return "invalid args `" + std::string(clave) + "` for command `" + std::string(comando) + "`: ";
}

// What was found instead of a string, in the words a JSON reader would use.
std::string tipo_inesperado(const json& valor) {
  std::string encontrado;
  switch (valor.type()) {
    case json::value_t::null: encontrado = "null"; break;
    case json::value_t::boolean: encontrado = "boolean `" + valor.dump() + "`"; break;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: encontrado = "integer `" + valor.dump() + "`"; break;
    case json::value_t::number_float: encontrado = "floating point `" + valor.dump() + "`"; break;
    case json::value_t::array: encontrado = "sequence"; break;
    case json::value_t::object: encontrado = "map"; break;
    default: encontrado = "value"; break;
  }
  // For the integer 5 the text is "invalid type: integer `5`, expected a string".
  return "invalid type: " + encontrado + ", expected a string";
}

const json* buscar(const json& argumentos, std::string_view clave) {
  // Arguments that are not an object, such as an array or null, count as having no key at all, so
  // the caller reports a missing key.
  if (!argumentos.is_object()) return nullptr;
  auto it = argumentos.find(std::string(clave));
  return it == argumentos.end() ? nullptr : &*it;
}

// The same for a reader that needs a text of its own: a text left in the body is copied into
// its place first.
json* buscar(json& argumentos, std::string_view clave) {
  if (!argumentos.is_object()) return nullptr;
  auto it = argumentos.find(std::string(clave));
  if (it == argumentos.end()) return nullptr;
  base::poner_texto_en_sitio(*it);
  return &*it;
}

// The command and key appear twice, once in the prefix and once in the sentence.
std::string falta(std::string_view comando, std::string_view clave) {
  return prefijo(comando, clave) + "command " + std::string(comando) + " missing required key " + std::string(clave);
}

}  // namespace

base::Resultado<const std::string*> leer_texto(json& argumentos, std::string_view comando, std::string_view clave) {
  // Because argumentos is mutable, this calls the overload that copies a text into its place
  // first, so the string checked below is the real one.
  const json* valor = buscar(argumentos, clave);
  if (!valor) return base::fallo(falta(comando, clave));
  if (!valor->is_string()) return base::fallo(prefijo(comando, clave) + tipo_inesperado(*valor));
  return &valor->get_ref<const std::string&>();
}

// The const object selects the buscar that copies nothing.
base::Resultado<std::string_view> leer_vista(const json& argumentos, std::string_view comando, std::string_view clave) {
  const json* valor = buscar(argumentos, clave);
  if (!valor) return base::fallo(falta(comando, clave));
  // The in-place mark is tested before the type, so a text left in the body is answered as a view
  // into it without being copied.
  if (auto en_sitio = base::texto_en_sitio(*valor)) return *en_sitio;
  if (!valor->is_string()) return base::fallo(prefijo(comando, clave) + tipo_inesperado(*valor));
  return std::string_view(valor->get_ref<const std::string&>());
}

base::Resultado<std::optional<std::string>> leer_texto_opcional(json& argumentos, std::string_view comando,
                                                                std::string_view clave) {
  const json* valor = buscar(argumentos, clave);
  // An absent key and a JSON null both give an empty optional and never an error; only a present
  // non-null non-string is refused.
  if (!valor || valor->is_null()) return std::optional<std::string>();
  if (!valor->is_string()) return base::fallo(prefijo(comando, clave) + tipo_inesperado(*valor));
  // The text is copied out, so the answer does not depend on argumentos afterwards.
  return std::optional<std::string>(valor->get<std::string>());
}

}  // namespace plataforma
