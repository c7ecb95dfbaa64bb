#include "main/reglas.h"

#include <mutex>
#include <string>

#include "main/externo.h"
#include "nucleo/bitacora.h"
#include "nucleo/configuracion.h"
#include "nucleo/estado.h"

namespace morvela {

bool es_url_de_host(const web::Url& url, std::string_view host) {
  const auto& propio = url.host_texto();
  return url.esquema() == "https" && propio && *propio == host;
}

bool es_url_app(const web::Url& url) { return es_url_de_host(url, APP_HOST); }

bool es_pagina_local(const web::Url& url) {
  // The layer serves the embedded files at its own origin and nowhere else: the local host under
  // http, https or another scheme is no page of ours, and would only send a request to whatever
  // answers for that name (a resolver, a proxy).
  const auto& host = url.host_texto();
  if (url.esquema() == plataforma::ESQUEMA_LOCAL && host && *host == plataforma::HOST_LOCAL && url.port().empty()) {
    return true;
  }
  return url.href() == "about:blank";
}

std::vector<plataforma::DestinoPropio> destinos_propios() {
  return {{"https", std::string(APP_HOST), true},
          {std::string(plataforma::ESQUEMA_LOCAL), std::string(plataforma::HOST_LOCAL), false}};
}

bool al_navegar(const web::Url& url) {
  if (es_url_app(url) || es_pagina_local(url)) return true;
  // The opener decides which addresses leave the shell; the rest are simply dropped.
  abrir_url_externa(url.href());
  return false;
}

void al_pedir_ventana_nueva(const web::Url& url) {
  // No second window ever opens, not even for the web application or a local page.
  abrir_url_externa(url.href());
}

void al_cargar_pagina(plataforma::Ventana& ventana, const web::Url& url, plataforma::EventoCarga evento) {
  if (evento != plataforma::EventoCarga::Terminada) return;
  // The blank page is local but is never the page to come back to.
  if (!es_pagina_local(url) || url.esquema() == "about") return;
  auto estado = ventana.aplicacion().estado<Estado>();
  if (!estado) return;
  std::lock_guard bloqueo(estado->mutex);
  if (estado->pagina_local) return;
  web::Url sin_consulta = url;
  sin_consulta.quitar_consulta();
  escribir_log("página local: " + sin_consulta.href());
  estado->pagina_local = std::move(sin_consulta);
}

}  // namespace morvela
