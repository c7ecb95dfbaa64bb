// The gate of the command scheme: what a request is, decided from its method, the engine's Origin,
// its path and the table alone, before anything of what the page sent in the body is touched.
// A page or a frame of any origin can send a body of any size to any name; only a call that the
// table lets through is worth reading it for.
#include "privado/transporte.h"

namespace plataforma::gtk::detalle {

namespace {

constexpr unsigned ESTADO_SIN_ORIGEN = 403;
constexpr unsigned ESTADO_METODO = 405;

DecisionPuerta cerrada(unsigned estado, std::string texto) {
  DecisionPuerta d;
  d.tipo = DecisionPuerta::Tipo::Cerrada;
  d.estado = estado;
  d.texto = std::move(texto);
  return d;
}

DecisionPuerta rechazada(std::string nombre, std::string texto) {
  DecisionPuerta d;
  d.tipo = DecisionPuerta::Tipo::Rechazada;
  d.nombre = std::move(nombre);
  d.texto = std::move(texto);
  return d;
}

}  // namespace

DecisionPuerta decidir_puerta(const acl::Tabla& permisos, std::string_view metodo, const char* origen,
                              std::string_view uri_peticion, std::string_view ruta,
                              const std::optional<std::string>& ventana, std::string_view uri_vista) {
  // A request without the engine's Origin (a navigation, a resource load) or with another method
  // never reaches a command, not even its name check.
  if (origen == nullptr) return cerrada(ESTADO_SIN_ORIGEN, "command requests must come from a page");
  if (metodo != "POST") return cerrada(ESTADO_METODO, "command requests must use POST");

  auto nombre = nombre_de_ruta(ruta);
  if (!nombre) return rechazada("", "invalid command name in " + std::string(uri_peticion));
  // A name the table does not know at all (a typo, a wrong letter case) is no command of
  // anyone's: the page learns that it was not found rather than that it was refused.
  if (permisos.permitidos.count(*nombre) == 0 && permisos.denegados.count(*nombre) == 0) {
    return rechazada(*nombre, "Command " + *nombre + " not found");
  }
  std::optional<acl::Llamante> llamante;
  if (ventana) llamante = decidir_llamante(origen, uri_vista, *ventana);
  if (!llamante || !acl::comprobar(permisos, *nombre, *llamante)) {
    return rechazada(*nombre, acl::texto_rechazo(*nombre));
  }
  DecisionPuerta d;
  d.tipo = DecisionPuerta::Tipo::Admitida;
  d.nombre = std::move(*nombre);
  d.llamante = std::move(*llamante);
  return d;
}

}  // namespace plataforma::gtk::detalle
