#include "main/permisos.h"

#include <string_view>

#include "main/comandos.h"
#include "nucleo/configuracion.h"
#include "plataforma/facilidades.h"

namespace morvela {

namespace {

using plataforma::acl::Concesion;
using plataforma::acl::Conjunto;
using plataforma::acl::Permiso;

// The page facilities our layer has. Of the shell's core default set only the event facility
// exists here; the dialog facility has its message command.
constexpr std::string_view NUCLEO = "nucleo:predeterminado";
constexpr std::string_view EVENTOS = "evento:predeterminado";
constexpr std::string_view DIALOGO = "dialogo:predeterminado";

std::vector<Conjunto> conjuntos() {
  return {
      {std::string(NUCLEO), {std::string(EVENTOS)}},
      {std::string(EVENTOS), {plataforma::facilidades::EVENTOS.begin(), plataforma::facilidades::EVENTOS.end()}},
      {std::string(DIALOGO), {std::string(plataforma::facilidades::DIALOGO_MENSAJE)}},
  };
}

std::string identificador(std::string_view tipo, std::string_view comando) {
  std::string id = std::string(tipo) + "-";
  for (char c : comando) id += c == '_' ? '-' : c;
  return id;
}

}  // namespace

std::vector<Permiso> permisos_programa() {
  std::vector<Permiso> permisos;
  for (const Comando& c : tabla_comandos()) {
    permisos.push_back({identificador("allow", c.nombre), {std::string(c.nombre)}, {}});
  }
  for (const Comando& c : tabla_comandos()) {
    permisos.push_back({identificador("deny", c.nombre), {}, {std::string(c.nombre)}});
  }
  return permisos;
}

std::vector<Concesion> concesiones() {
  const std::string origen(APP_ORIGEN);
  return {
      {"capacidad_local", true, {}, {"main"}, {},
       {std::string(NUCLEO), std::string(DIALOGO), "allow-ir-a-app", "allow-probar-conexion", "allow-registrar",
        "allow-version"}},
      // The patterns name the configured origin as it is, port included where the build gives one.
      {"capacidad_web", true, {origen, origen + "/*"}, {"main"}, {},
       {std::string(EVENTOS), "allow-abrir-externo", "allow-buscar-actualizacion", "allow-guardar-archivo",
        "allow-notificar", "allow-registrar", "allow-sin-conexion", "allow-version"}},
  };
}

plataforma::acl::Tabla tabla_permisos() {
  return plataforma::acl::resolver(concesiones(), permisos_programa(), conjuntos());
}

}  // namespace morvela
