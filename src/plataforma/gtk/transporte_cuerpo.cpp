// The body of a page's call, taken as the command's JSON arguments.
#include <string>
#include <utility>

#include "base/json_argumentos.h"
#include "privado/transporte.h"

namespace plataforma::gtk::detalle {

std::string argumento_invalido(const std::string& comando, const std::string& causa) {
  return "invalid args for command `" + comando + "`: " + causa;
}

Resultado<nlohmann::json> argumentos_de_texto(std::string texto, const std::string& comando) {
  // A call without a body is a call without arguments.
  if (texto.empty()) {
    return nlohmann::json::object();
  }
  auto argumentos = analizar_json_argumentos(std::move(texto));
  if (!argumentos) return fallo(argumento_invalido(comando, argumentos.error()));
  return std::move(argumentos).valor();
}

}  // namespace plataforma::gtk::detalle
