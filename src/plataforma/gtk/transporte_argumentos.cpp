// The argument reader of the layer's own facility commands. Its rejections read as the shell's
// reader's do, so a page sees one form of message whichever side refused its arguments.
#include <string>

#include "plataforma/gtk/transporte.h"

namespace plataforma::gtk::detalle {

namespace {

// Builds the opening every rejection shares; for key "mensaje" and command "x" it gives "invalid
// args `mensaje` for command `x`: ".
std::string prefijo(std::string_view clave, std::string_view comando) {
  return "invalid args `" + std::string(clave) + "` for command `" + std::string(comando) + "`: ";
}

// Names the JSON type and shows the value, replacing text that is not UTF-8 instead of throwing;
// the number 5 reads "invalid type: number `5`, expected a string".
std::string descripcion(const nlohmann::json& valor) {
  return "invalid type: " + std::string(valor.type_name()) + " `" +
         valor.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "`, expected a string";
}

// Arguments that are not an object (an array, null) have no keys, so any lookup in them counts as
// a missing key rather than a type error.
const nlohmann::json* buscar(const nlohmann::json& argumentos, std::string_view clave) {
  if (!argumentos.is_object()) {
    return nullptr;
  }
  auto it = argumentos.find(clave);
  return it == argumentos.end() ? nullptr : &*it;
}

}  // namespace

Resultado<std::string> argumento_texto(const nlohmann::json& argumentos, std::string_view clave,
                                       std::string_view comando) {
  const nlohmann::json* valor = buscar(argumentos, clave);
  if (valor == nullptr) {
    return fallo(prefijo(clave, comando) + "command " + std::string(comando) + " missing required key " +
                 std::string(clave));
  }
  if (!valor->is_string()) {
    return fallo(prefijo(clave, comando) + descripcion(*valor));
  }
  return valor->get<std::string>();
}

Resultado<std::optional<std::string>> argumento_texto_opcional(const nlohmann::json& argumentos, std::string_view clave,
                                                               std::string_view comando) {
  const nlohmann::json* valor = buscar(argumentos, clave);
  // An absent key and an explicit null both mean no value; only a present value that is not a
  // string is refused.
  if (valor == nullptr || valor->is_null()) {
    return std::optional<std::string>();
  }
  if (!valor->is_string()) {
    return fallo(prefijo(clave, comando) + descripcion(*valor));
  }
  return std::optional<std::string>(valor->get<std::string>());
}

}  // namespace plataforma::gtk::detalle
