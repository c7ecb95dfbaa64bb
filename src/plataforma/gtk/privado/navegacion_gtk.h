// The window rules' hooks on a webview's signals, for its main frame. The engine does not say
// which frame a navigation action targets; the shell's web process extension knows it, so a
// main-frame navigation to an address the rule does not plainly let stay
// (ReglasVentana::destinos_propios) is held there before its request leaves, and its address is
// decided here by the rule. What the extension lets go is decided again where the engine knows
// the frame too: at the response of the main frame's main resource, and, for addresses that never
// get a response (mailto:, tel:, unknown schemes, unreachable hosts), when the main frame's load
// fails. Sub-frames load as the engine decides, except that the local host under another scheme
// than the local one is refused in every frame as the navigation starts. Main thread only; the
// object disconnects its handlers when it goes, and must not outlive the window it serves.
#pragma once

#include <webkit2/webkit2.h>

#include "plataforma/aplicacion.h"
#include "privado/gobjeto.h"

namespace plataforma::gtk {

// Has each web process of the context learn, as it starts, what the navigation rule of each of
// its windows plainly lets stay. Once, when the context is made, before any webview of it exists;
// without it every main-frame navigation is decided at its response, after its request.
void preparar_navegacion(WebKitWebContext* contexto);

class Navegacion {
 public:
  Navegacion(WebKitWebView* vista, Ventana& ventana, const ReglasVentana& reglas);
  ~Navegacion();
  Navegacion(const Navegacion&) = delete;
  Navegacion& operator=(const Navegacion&) = delete;

 private:
  // The navigation in progress in the main frame, from its start to its end.
  enum class Decision { Pendiente, Permitida, Cancelada };

  static gboolean al_decidir(WebKitWebView* vista, WebKitPolicyDecision* decision, WebKitPolicyDecisionType tipo,
                             gpointer datos);
  static gboolean al_fallar(WebKitWebView* vista, WebKitLoadEvent evento, gchar* uri, GError* error, gpointer datos);
  static void al_cambiar_carga(WebKitWebView* vista, WebKitLoadEvent evento, gpointer datos);
  static GtkWidget* al_crear(WebKitWebView* vista, WebKitNavigationAction* accion, gpointer datos);
  static gboolean al_mensaje(WebKitWebView* vista, WebKitUserMessage* mensaje, gpointer datos);

  gboolean decidir_politica(WebKitPolicyDecision* decision, WebKitPolicyDecisionType tipo);
  gboolean fallar(const char* uri, const GError* error);
  void cambiar_carga(WebKitWebView* vista, WebKitLoadEvent evento);
  Decision decidir(const char* uri);
  void pedir_ventana_nueva(const char* uri);
  void decidir_retenida(const char* uri);

  GObjectPtr<WebKitWebView> vista_;
  Ventana& ventana_;
  const ReglasVentana& reglas_;
  Decision decision_ = Decision::Pendiente;
  bool pagina_de_error_ = false;
  guint64 id_pagina_ = 0;
};

}  // namespace plataforma::gtk
