// The application handle on GtkApplication. One instance for the process, created on the main
// thread by the backend and never destroyed; it owns the windows, which it finds by label.
// Members are main-thread only unless they say otherwise (the Aplicacion contract).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "plataforma/aplicacion.h"

namespace plataforma::gtk {

class MotorWeb;
class VentanaGtk;

class AplicacionGtk final : public Aplicacion {
 public:
  AplicacionGtk(GtkApplication* app, Contexto contexto, bool con_dialogo);
  ~AplicacionGtk() override;
  AplicacionGtk(const AplicacionGtk&) = delete;
  AplicacionGtk& operator=(const AplicacionGtk&) = delete;

  // any thread
  void en_hilo_principal(std::function<void()> tarea) override;
  bool es_hilo_principal() const override;

  const Contexto& contexto() const { return contexto_; }
  GtkApplication* gtk_app() const { return app_; }
  // The web engine every window of the application shares; set once, before any window.
  void usar_motor(std::unique_ptr<MotorWeb> motor);
  MotorWeb* motor() const { return motor_.get(); }

  // The window that holds the webview, kept alive for as long as the caller holds it.
  std::shared_ptr<VentanaGtk> ventana_de_vista(WebKitWebView* vista) const;
  // Called by a window when the user (or the program) destroyed it.
  void olvidar_ventana(const std::string& etiqueta);

  // The code salir() asked for, if any.
  std::optional<int> codigo_pedido() const { return codigo_; }

 protected:
  Ventana* ventana_impl(std::string_view etiqueta) override;
  base::Resultado<void> crear_ventana_impl(AtributosVentana atributos) override;
  void salir_impl(int codigo) override;
  void emitir_impl(const std::string& evento, const nlohmann::json& carga) override;
  void emitir_a_impl(const std::string& etiqueta, const std::string& evento, const nlohmann::json& carga) override;
  void mostrar_dialogo_impl(Dialogo dialogo, std::function<void(bool)> respuesta) override;

 private:
  static gboolean drenar_tareas(gpointer datos);

  GtkApplication* app_;
  Contexto contexto_;
  bool con_dialogo_;
  std::thread::id hilo_principal_;
  std::unique_ptr<MotorWeb> motor_;
  std::map<std::string, std::shared_ptr<VentanaGtk>, std::less<>> ventanas_;
  std::optional<int> codigo_;

  std::mutex mutex_tareas_;
  std::deque<std::function<void()>> tareas_;
  bool drenado_programado_ = false;
};

}  // namespace plataforma::gtk
