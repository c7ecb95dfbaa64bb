// Address tests and the window rules of window `main`. The rules run on the main thread.
#pragma once

#include <string_view>
#include <vector>

#include "plataforma/aplicacion.h"
#include "web/url.h"

namespace morvela {

bool es_url_app(const web::Url& url);
// es_url_app for another host: `https` and the host's text exactly.
bool es_url_de_host(const web::Url& url, std::string_view host);
// The layer's local origin (its scheme, its host, no port), or exactly "about:blank".
bool es_pagina_local(const web::Url& url);

// What al_navegar lets stay, as the web process can test it before a request leaves: the web
// application's host under https on any port, the layer's local origin. about:blank sends no
// request and needs no place here.
std::vector<plataforma::DestinoPropio> destinos_propios();
bool al_navegar(const web::Url& url);
void al_pedir_ventana_nueva(const web::Url& url);
void al_cargar_pagina(plataforma::Ventana& ventana, const web::Url& url, plataforma::EventoCarga evento);

}  // namespace morvela
