#include "privado/ventana_gtk.h"

#include <utility>

#include "privado/aplicacion_gtk.h"
#include "privado/canal.h"
#include "privado/confianza_pruebas.h"
#include "privado/motor_web.h"
#include "privado/navegacion_gtk.h"

namespace plataforma::gtk {

namespace {

// At document start: before the page's own scripts, in every document of the frames given.
void anadir_script(WebKitUserContentManager* contenido, const std::string& fuente, WebKitUserContentInjectedFrames marcos) {
  WebKitUserScript* script =
      webkit_user_script_new(fuente.c_str(), marcos, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(contenido, script);
  webkit_user_script_unref(script);
}

}  // namespace

VentanaGtk::VentanaGtk(AplicacionGtk& app, std::string etiqueta, ReglasVentana reglas)
    : app_(app), etiqueta_(std::move(etiqueta)), reglas_(std::move(reglas)) {}

VentanaGtk::~VentanaGtk() {
  if (ventana_) g_signal_handlers_disconnect_by_data(ventana_.get(), this);
  soltar_widgets();
}

Aplicacion& VentanaGtk::aplicacion() const { return app_; }

base::Resultado<std::shared_ptr<VentanaGtk>> VentanaGtk::crear(AplicacionGtk& app, AtributosVentana atributos) {
  MotorWeb* motor = app.motor();
  if (!motor) return base::fallo("el motor web no está listo");
  // The proxy is checked before anything is built, so a refused one leaves nothing behind.
  if (atributos.proxy) {
    if (auto hecho = motor->usar_proxy(*atributos.proxy); !hecho) return base::fallo(hecho.error());
  }

  std::shared_ptr<VentanaGtk> yo(new VentanaGtk(app, atributos.etiqueta, std::move(atributos.reglas)));

  GtkWidget* ventana = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  yo->ventana_ = GObjectPtr<GtkWidget>::compartir(ventana);
  gtk_window_set_application(GTK_WINDOW(ventana), app.gtk_app());
  gtk_widget_set_name(ventana, yo->etiqueta_.c_str());
  gtk_window_set_title(GTK_WINDOW(ventana), atributos.titulo.c_str());
  gtk_window_set_default_size(GTK_WINDOW(ventana), atributos.ancho, atributos.alto);
  if (atributos.centrada) gtk_window_set_position(GTK_WINDOW(ventana), GTK_WIN_POS_CENTER);

  auto contenido = GObjectPtr<WebKitUserContentManager>::adoptar(webkit_user_content_manager_new());
  // The core page API in every frame: each document's calls take the command channel, which the
  // extension gives every frame and the permission table decides by that document's origin. The
  // window's own script, the bridge, belongs to its main frame alone.
  for (const auto& script : app.contexto().scripts_pagina) {
    anadir_script(contenido.get(), script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
  }
  if (!atributos.script_inicio.empty()) {
    anadir_script(contenido.get(), atributos.script_inicio, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
  }

  GtkWidget* vista = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", motor->contexto_web(),
                                             "user-content-manager", contenido.get(), nullptr));
  yo->vista_ = GObjectPtr<WebKitWebView>::compartir(WEBKIT_WEB_VIEW(vista));
  gtk_widget_set_name(vista, yo->etiqueta_.c_str());
  // The minimum belongs to the page's area, so it is the webview's smallest size.
  if (atributos.ancho_minimo > 0 || atributos.alto_minimo > 0) {
    gtk_widget_set_size_request(vista, atributos.ancho_minimo, atributos.alto_minimo);
  }
  // With the native handling the layer takes the drop away from the page. Without it the
  // webview stays a drop target and a dropped file reaches the page as DOM drag and drop
  // events; should the page not take it, the engine's attempt to show the file is an ordinary
  // navigation, which the window's rules decide.
  if (atributos.arrastrar_soltar_nativo) gtk_drag_dest_unset(vista);
  gtk_container_add(GTK_CONTAINER(ventana), vista);

  yo->navegacion_ = std::make_unique<Navegacion>(WEBKIT_WEB_VIEW(vista), *yo, yo->reglas_);
  conectar_canal(WEBKIT_WEB_VIEW(vista));
  confiar_en_raices_de_prueba(WEBKIT_WEB_VIEW(vista));
  g_signal_connect(ventana, "destroy", G_CALLBACK(al_destruir), yo.get());

  gtk_widget_show_all(ventana);
  const std::string primera = std::string(ORIGEN_LOCAL) + "/" + atributos.pagina_inicial;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(vista), primera.c_str());
  return yo;
}

void VentanaGtk::al_destruir(GtkWidget*, gpointer datos) {
  auto* yo = static_cast<VentanaGtk*>(datos);
  yo->soltar_widgets();
  // Last: the application may hold the only reference to this window.
  yo->app_.olvidar_ventana(yo->etiqueta_);
}

void VentanaGtk::soltar_widgets() {
  navegacion_.reset();
  vista_.reiniciar();
  ventana_.reiniciar();
}

base::Resultado<void> VentanaGtk::navegar_impl(const web::Url& url) {
  if (!vista_) return base::fallo("la ventana " + etiqueta_ + " ya está cerrada");
  webkit_web_view_load_uri(vista_.get(), url.href().c_str());
  return {};
}

void VentanaGtk::desminimizar_impl() {
  if (ventana_) gtk_window_deiconify(GTK_WINDOW(ventana_.get()));
}

void VentanaGtk::mostrar_impl() {
  if (ventana_) gtk_widget_show(ventana_.get());
}

void VentanaGtk::enfocar_impl() {
  if (ventana_) gtk_window_present(GTK_WINDOW(ventana_.get()));
}


}  // namespace plataforma::gtk
