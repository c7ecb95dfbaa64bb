// The gate of the pages' calls: what a call is, decided from the calling document's origin, its
// path and the table alone, before anything of what the page sent in the body is touched. A page
// or a frame of any origin can send a body of any size to any name; only a call that the table
// lets through is worth reading it for. Who calls is read from the engine's origin of the
// document, never from anything the page puts into the body.
#include <cctype>

#include "base/texto.h"
#include "plataforma/llamadas.h"
#include "web/url.h"

namespace plataforma::llamadas {

std::optional<acl::Llamante> decidir_llamante(std::string_view origen, const std::optional<web::Url>& vista,
                                              const std::string& etiqueta) {
  acl::Llamante llamante;
  llamante.ventana = etiqueta;
  llamante.webview = etiqueta;
  if (origen == ORIGEN_LOCAL) {
    llamante.local = true;
    llamante.direccion = std::string(ORIGEN_LOCAL) + "/";
    return llamante;
  }
  // Only a serialised tuple origin can name a document; "null" (a sandboxed frame, a data: URL)
  // and anything else the engine might send are left to no grant at all.
  auto como_url = web::Url::analizar(origen);
  if (!como_url || como_url.valor().origin() != origen) {
    return std::nullopt;
  }
  // The webview's address tells the full page address of its top frame; a frame of another
  // origin inside it only has its origin to go by.
  llamante.direccion = vista && vista->origin() == origen ? vista->href() : std::string(origen) + "/";
  return llamante;
}

std::optional<std::string> nombre_de_ruta(std::string_view ruta) {
  if (ruta.size() < 2 || ruta.front() != '/' || ruta.find('/', 1) != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view escapado = ruta.substr(1);
  // A "%" that starts no escape is no name a page's API would have written.
  for (std::size_t i = escapado.find('%'); i != std::string_view::npos; i = escapado.find('%', i + 1)) {
    if (i + 2 >= escapado.size() || !std::isxdigit(static_cast<unsigned char>(escapado[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(escapado[i + 2]))) {
      return std::nullopt;
    }
  }
  std::string nombre = web::decodificar_porcentajes(escapado);
  if (nombre.find('\0') != std::string::npos || base::texto_valido(nombre) != nombre) return std::nullopt;
  return nombre;
}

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
                              const std::optional<std::string>& ventana, const std::optional<web::Url>& vista) {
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
    if (auto url = web::Url::analizar(uri_vista != nullptr ? uri_vista : "")) vista_ = std::move(url).valor();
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

}  // namespace plataforma::llamadas
