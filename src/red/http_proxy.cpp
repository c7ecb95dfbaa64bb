#include "red/http_proxy.h"

#include <cctype>
#include <cstdlib>

namespace red {

namespace {

// libcurl would read these variables itself, but never HTTP_PROXY in upper case; the shell
// reads all of them here and hands curl the outcome, so that both cases count and no other
// source does.
std::string variable(const std::string& minusculas) {
  const std::string mayusculas = [&] {
    std::string texto = minusculas;
    for (char& c : texto) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return texto;
  }();
  for (const std::string* nombre : {&minusculas, &mayusculas}) {
    const char* valor = std::getenv(nombre->c_str());
    if (valor != nullptr && *valor != '\0') return valor;
  }
  return {};
}

}  // namespace

ProxyElegido proxy_del_entorno(std::string_view esquema) {
  ProxyElegido elegido;
  elegido.proxy = variable(std::string(esquema) + "_proxy");
  if (elegido.proxy.empty()) elegido.proxy = variable("all_proxy");
  elegido.sin_proxy = variable("no_proxy");
  return elegido;
}

}  // namespace red
