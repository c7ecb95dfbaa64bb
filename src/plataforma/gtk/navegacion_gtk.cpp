#include "privado/navegacion_gtk.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/resguardo.h"

namespace plataforma::gtk {

namespace {

// The extension's names: the key of its part of the initialisation data, and the message that
// hands a held navigation to the webview.
constexpr const char* CLAVE_DATOS = "navegacion";
constexpr const char* NOMBRE_MENSAJE = "morvela-navegacion";
constexpr const char* CLAVE_REGISTRO = "morvela-destinos-propios";

// What each window's rule plainly lets stay, by the id of its page, for the web processes still
// to start.
using DestinosPorPagina = std::map<guint64, std::vector<DestinoPropio>>;

DestinosPorPagina* destinos_de(WebKitWebContext* contexto) {
  return static_cast<DestinosPorPagina*>(g_object_get_data(G_OBJECT(contexto), CLAVE_REGISTRO));
}

void al_iniciar_extensiones(WebKitWebContext* contexto, gpointer) {
  base::resguardar("web process start", [&] {
    GVariantBuilder paginas;
    g_variant_builder_init(&paginas, G_VARIANT_TYPE("a{ta(ssb)}"));
    for (const auto& [id, destinos] : *destinos_de(contexto)) {
      GVariantBuilder lista;
      g_variant_builder_init(&lista, G_VARIANT_TYPE("a(ssb)"));
      for (const auto& destino : destinos) {
        g_variant_builder_add(&lista, "(ssb)", destino.esquema.c_str(), destino.host.c_str(),
                              static_cast<gboolean>(destino.cualquier_puerto));
      }
      g_variant_builder_add(&paginas, "{t@a(ssb)}", id, g_variant_builder_end(&lista));
    }
    GVariantBuilder datos;
    g_variant_builder_init(&datos, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&datos, "{sv}", CLAVE_DATOS, g_variant_builder_end(&paginas));
    webkit_web_context_set_web_extensions_initialization_user_data(contexto, g_variant_builder_end(&datos));
  });
}

// The local host is the layer's, served under its own scheme only; under any other scheme no
// network serves it, and a request for it would only reach a resolver or a proxy. Refused in
// every frame as the navigation starts, before such a request leaves.
bool host_local_ajeno(const char* uri) {
  auto url = web::Url::analizar(uri ? uri : "");
  if (!url) return false;
  const auto& host = url.valor().host_texto();
  return host && *host == HOST_LOCAL && url.valor().esquema() != ESQUEMA_LOCAL;
}

}  // namespace

void preparar_navegacion(WebKitWebContext* contexto) {
  g_object_set_data_full(G_OBJECT(contexto), CLAVE_REGISTRO, new DestinosPorPagina(),
                         [](gpointer registro) { delete static_cast<DestinosPorPagina*>(registro); });
  g_signal_connect(contexto, "initialize-web-extensions", G_CALLBACK(al_iniciar_extensiones), nullptr);
}

Navegacion::Navegacion(WebKitWebView* vista, Ventana& ventana, const ReglasVentana& reglas)
    : vista_(GObjectPtr<WebKitWebView>::compartir(vista)), ventana_(ventana), reglas_(reglas) {
  g_signal_connect(vista, "decide-policy", G_CALLBACK(al_decidir), this);
  g_signal_connect(vista, "load-failed", G_CALLBACK(al_fallar), this);
  g_signal_connect(vista, "load-changed", G_CALLBACK(al_cambiar_carga), this);
  g_signal_connect(vista, "create", G_CALLBACK(al_crear), this);
  g_signal_connect(vista, "user-message-received", G_CALLBACK(al_mensaje), this);
  // The web process starts with the view's first load, which comes after this. A rule that says
  // nothing beforehand has its navigations decided at their response alone: held, every one of
  // them would stay where it was.
  auto* registro = destinos_de(webkit_web_view_get_context(vista));
  if (registro != nullptr && reglas_.al_navegar && !reglas_.destinos_propios.empty()) {
    id_pagina_ = webkit_web_view_get_page_id(vista);
    (*registro)[id_pagina_] = reglas_.destinos_propios;
  }
}

Navegacion::~Navegacion() {
  if (auto* registro = destinos_de(webkit_web_view_get_context(vista_.get())); registro != nullptr && id_pagina_ != 0) {
    registro->erase(id_pagina_);
  }
  g_signal_handlers_disconnect_by_data(vista_.get(), this);
}

Navegacion::Decision Navegacion::decidir(const char* uri) {
  auto url = web::Url::analizar(uri ? uri : "");
  // An address our parser cannot read is no page of ours: it does not stay in the window.
  if (!url) return Decision::Cancelada;
  if (!reglas_.al_navegar) return Decision::Permitida;
  return reglas_.al_navegar(url.valor()) ? Decision::Permitida : Decision::Cancelada;
}

void Navegacion::decidir_retenida(const char* uri) {
  // The web process has already kept the request from leaving, and the page stays where it was;
  // the rule decides what becomes of the address. Should the rule let it stay after all (the two
  // read an address differently), the navigation still ends where it is: nothing leaves on the
  // web process's word, and the failing load brings no error page.
  decidir(uri);
  decision_ = Decision::Cancelada;
}

gboolean Navegacion::al_mensaje(WebKitWebView*, WebKitUserMessage* mensaje, gpointer datos) {
  if (g_strcmp0(webkit_user_message_get_name(mensaje), NOMBRE_MENSAJE) != 0) return FALSE;
  GVariant* parametros = webkit_user_message_get_parameters(mensaje);
  if (parametros != nullptr && g_variant_is_of_type(parametros, G_VARIANT_TYPE("(s)"))) {
    const char* uri = nullptr;
    g_variant_get(parametros, "(&s)", &uri);
    base::resguardar("held navigation", [&] { static_cast<Navegacion*>(datos)->decidir_retenida(uri); });
  }
  return TRUE;
}

void Navegacion::pedir_ventana_nueva(const char* uri) {
  if (!reglas_.al_pedir_ventana_nueva) return;
  // window.open() without an address opens the blank page.
  const std::string direccion = uri && *uri ? uri : "about:blank";
  if (auto url = web::Url::analizar(direccion)) reglas_.al_pedir_ventana_nueva(url.valor());
}

gboolean Navegacion::al_decidir(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType tipo,
                                gpointer datos) {
  auto& yo = *static_cast<Navegacion*>(datos);
  gboolean tratada = FALSE;
  // A rule that fails cannot say yes: the navigation it was asked about does not go on.
  if (!base::resguardar("navigation decision", [&] { tratada = yo.decidir_politica(decision, tipo); })) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return tratada;
}

gboolean Navegacion::decidir_politica(WebKitPolicyDecision* decision, WebKitPolicyDecisionType tipo) {
  switch (tipo) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* accion = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      if (host_local_ajeno(webkit_uri_request_get_uri(webkit_navigation_action_get_request(accion)))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      // Sub-frame navigations arrive here too, indistinguishable: decided at the response.
      return FALSE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      // Refused here, the request never reaches the create signal: the rule hears it once.
      auto* accion = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      pedir_ventana_nueva(webkit_uri_request_get_uri(webkit_navigation_action_get_request(accion)));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* respuesta = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(respuesta)) return FALSE;
      // The response's address is where the navigation ended, after any redirect.
      decision_ = decidir(webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(respuesta)));
      if (decision_ == Decision::Cancelada) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      // Allowed: the engine shows it, or downloads what it cannot show.
      return FALSE;
    }
    default:
      return FALSE;
  }
}

gboolean Navegacion::al_fallar(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer datos) {
  auto& yo = *static_cast<Navegacion*>(datos);
  gboolean tratada = FALSE;
  base::resguardar("failed load", [&] { tratada = yo.fallar(uri, error); });
  return tratada;
}

gboolean Navegacion::fallar(const char* uri, const GError* error) {
  // Our own refusal and a superseded or stopped load are no failures of the address itself.
  const bool interrumpida =
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
  if (!interrumpida && decision_ == Decision::Pendiente) decision_ = decidir(uri);
  // A cancelled navigation leaves the page where it was: no error page over it.
  if (decision_ == Decision::Cancelada) return TRUE;
  // The engine now loads its error page for an address already decided: that load is no
  // navigation of its own.
  pagina_de_error_ = !interrumpida;
  return FALSE;
}

void Navegacion::al_cambiar_carga(WebKitWebView* vista, WebKitLoadEvent evento, gpointer datos) {
  auto& yo = *static_cast<Navegacion*>(datos);
  base::resguardar("page load", [&] { yo.cambiar_carga(vista, evento); });
}

void Navegacion::cambiar_carga(WebKitWebView* vista, WebKitLoadEvent evento) {
  EventoCarga tipo;
  if (evento == WEBKIT_LOAD_STARTED) {
    decision_ = std::exchange(pagina_de_error_, false) ? Decision::Permitida : Decision::Pendiente;
    tipo = EventoCarga::Iniciada;
  } else if (evento == WEBKIT_LOAD_COMMITTED) {
    // Some documents commit with neither a response nor a failure ("about:" addresses): they
    // are decided here, by the address that committed, and a refused one is undone.
    if (decision_ == Decision::Pendiente) {
      decision_ = decidir(webkit_web_view_get_uri(vista));
      if (decision_ == Decision::Cancelada && webkit_web_view_can_go_back(vista)) webkit_web_view_go_back(vista);
    }
    return;
  } else if (evento == WEBKIT_LOAD_FINISHED) {
    // Finished means done, not succeeded: a failed load finishes too.
    tipo = EventoCarga::Terminada;
  } else {
    return;
  }
  if (!reglas_.al_cargar_pagina) return;
  const char* uri = webkit_web_view_get_uri(vista);
  if (!uri || !*uri) return;
  if (auto url = web::Url::analizar(uri)) reglas_.al_cargar_pagina(ventana_, url.valor(), tipo);
}

GtkWidget* Navegacion::al_crear(WebKitWebView*, WebKitNavigationAction* accion, gpointer datos) {
  base::resguardar("new window request", [&] {
    static_cast<Navegacion*>(datos)->pedir_ventana_nueva(
        webkit_uri_request_get_uri(webkit_navigation_action_get_request(accion)));
  });
  return nullptr;
}

}  // namespace plataforma::gtk
