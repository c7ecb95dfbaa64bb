// A window of the application: one GtkWindow holding one WebKitWebView, both under the window's
// label, with its rules attached. Main thread only. The application owns it; the widgets live
// until the user closes the window, the object until the last holder (a running download)
// lets go of it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "plataforma/aplicacion.h"
#include "privado/gobjeto.h"

namespace plataforma::gtk {

class AplicacionGtk;
class Navegacion;

class VentanaGtk final : public Ventana {
 public:
  // Builds the widgets and starts loading the first page.
  static base::Resultado<std::shared_ptr<VentanaGtk>> crear(AplicacionGtk& app, AtributosVentana atributos);
  ~VentanaGtk() override;
  VentanaGtk(const VentanaGtk&) = delete;
  VentanaGtk& operator=(const VentanaGtk&) = delete;

  const std::string& etiqueta() const override { return etiqueta_; }
  Aplicacion& aplicacion() const override;

  // nullptr once the window was closed.
  WebKitWebView* vista() const { return vista_.get(); }
  const ReglasVentana& reglas() const { return reglas_; }

 protected:
  base::Resultado<void> navegar_impl(const web::Url& url) override;
  void desminimizar_impl() override;
  void mostrar_impl() override;
  void enfocar_impl() override;

 private:
  VentanaGtk(AplicacionGtk& app, std::string etiqueta, ReglasVentana reglas);
  static void al_destruir(GtkWidget* ventana, gpointer datos);
  void soltar_widgets();

  AplicacionGtk& app_;
  std::string etiqueta_;
  ReglasVentana reglas_;
  GObjectPtr<GtkWidget> ventana_;
  GObjectPtr<WebKitWebView> vista_;
  std::unique_ptr<Navegacion> navegacion_;
};

}  // namespace plataforma::gtk
