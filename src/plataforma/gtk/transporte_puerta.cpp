// The gate of the pages' calls: what a call is, decided from the calling document's origin, its
// path and the table alone, before anything of what the page sent in the body is touched. A page
// or a frame of any origin can send a body of any size to any name; only a call that the table
// lets through is worth reading it for.
#include "privado/transporte.h"

namespace plataforma::gtk::detalle {

namespace {

DecisionPuerta cerrada(std::string texto) {
  DecisionPuerta d;
  d.tipo = DecisionPuerta::Tipo::Cerrada;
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

DecisionPuerta decidir_puerta(const acl::Tabla& permisos, const char* origen, std::string_view ruta,
                              const std::optional<std::string>& ventana, const std::optional<Url>& vista) {
  // A call whose document's origin could not be read is no document's call the table can judge:
  // it never reaches a command, not even its name check.
  if (origen == nullptr) return cerrada("command requests must come from a page");

  auto nombre = nombre_de_ruta(ruta);
  if (!nombre) {
    return rechazada("", "invalid command name in " + std::string(ESQUEMA_COMANDOS) + "://cascaron" + std::string(ruta));
  }
  // A name the table does not know at all (a typo, a wrong letter case) is no command of
  // anyone's: the page learns that it was not found rather than that it was refused.
  if (permisos.permitidos.count(*nombre) == 0 && permisos.denegados.count(*nombre) == 0) {
    return rechazada(*nombre, "Command " + *nombre + " not found");
  }
  std::optional<acl::Llamante> llamante;
  if (ventana) llamante = decidir_llamante(origen, vista, *ventana);
  if (!llamante || !acl::comprobar(permisos, *nombre, *llamante)) {
    return rechazada(*nombre, acl::texto_rechazo(*nombre));
  }
  DecisionPuerta d;
  d.tipo = DecisionPuerta::Tipo::Admitida;
  d.nombre = std::move(*nombre);
  return d;
}

DecisionPuerta PuertaVista::decidir(const acl::Tabla& permisos, const char* origen, std::string_view ruta,
                                    const std::optional<std::string>& ventana, const char* uri_vista) {
  if (!vigente_ || ventana != ventana_) {
    decididas_.clear();
    vista_.reset();
    if (auto url = Url::analizar(uri_vista != nullptr ? uri_vista : "")) vista_ = std::move(url).valor();
    ventana_ = ventana;
    vigente_ = true;
  }
  // Without an origin there is nothing to key on; the gate closes on it at once.
  if (origen == nullptr) return decidir_puerta(permisos, origen, ruta, ventana, vista_);
  auto clave = std::make_pair(std::string(origen), std::string(ruta));
  if (auto it = decididas_.find(clave); it != decididas_.end()) return it->second;
  DecisionPuerta decision = decidir_puerta(permisos, origen, ruta, ventana, vista_);
  if (decididas_.size() >= MAXIMO) decididas_.clear();
  decididas_.emplace(std::move(clave), decision);
  return decision;
}

}  // namespace plataforma::gtk::detalle
