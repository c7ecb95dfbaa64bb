/*
 * Implements the GTK application, which runs work on its main thread, keeps the windows by label
 * and spreads events and dialogs to them. Any thread may post a task with en_hilo_principal. All
 * posted tasks share one queue under mutex_tareas_, and a single idle source at a time drains it
 * in order. Windows live in ventanas_, keyed by label. Each event's payload is wrapped once and
 * handed to the web view of each window that has one.
 */
#include "privado/aplicacion_gtk.h"

#include <utility>

#include "base/resguardo.h"
#include "privado/dialogo_gtk.h"
#include "privado/motor_web.h"
#include "privado/eventos.h"
#include "privado/ventana_gtk.h"

namespace plataforma::gtk {

AplicacionGtk::AplicacionGtk(GtkApplication* app, Contexto contexto, bool con_dialogo)
    : app_(app), contexto_(std::move(contexto)), con_dialogo_(con_dialogo), hilo_principal_(std::this_thread::get_id()) {}

AplicacionGtk::~AplicacionGtk() = default;

void AplicacionGtk::en_hilo_principal(std::function<void()> tarea) {
  std::lock_guard bloqueo(mutex_tareas_);
  tareas_.push_back(std::move(tarea));
  // One idle source drains the queue in order, whoever posted and from whichever thread.
  if (!drenado_programado_) {
    // The flag limits this to one pending idle source. For example, three posts before the loop
    // runs produce one source, which runs all three in the order they were posted.
    drenado_programado_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, drenar_tareas, this, nullptr);
  }
}

gboolean AplicacionGtk::drenar_tareas(gpointer datos) {
  auto& yo = *static_cast<AplicacionGtk*>(datos);
  std::deque<std::function<void()>> lote;
  {
    std::lock_guard bloqueo(yo.mutex_tareas_);
    lote.swap(yo.tareas_);
    // The flag is cleared under the same lock as the swap, so a task posted after this point
    // schedules a fresh source instead of being stranded.
    yo.drenado_programado_ = false;
  }
  // Run outside the lock: a task may post further tasks, which queue up behind this batch.
  // One task that fails does not keep the others behind it from running.
  for (auto& tarea : lote) {
    if (tarea) base::resguardar("main-thread task", tarea);
  }
  // The source is removed after one batch; the next post schedules a new one.
  return G_SOURCE_REMOVE;
}

bool AplicacionGtk::es_hilo_principal() const { return std::this_thread::get_id() == hilo_principal_; }

void AplicacionGtk::usar_motor(std::unique_ptr<MotorWeb> motor) { motor_ = std::move(motor); }

std::shared_ptr<VentanaGtk> AplicacionGtk::ventana_de_vista(WebKitWebView* vista) const {
  // A null view returns at once; otherwise the windows are scanned one by one for the view they
  // show.
  if (!vista) return nullptr;
  for (const auto& [etiqueta, ventana] : ventanas_) {
    if (ventana->vista() == vista) return ventana;
  }
  return nullptr;
}

void AplicacionGtk::olvidar_ventana(const std::string& etiqueta) {
  if (auto it = ventanas_.find(etiqueta); it != ventanas_.end()) ventanas_.erase(it);
}

Ventana* AplicacionGtk::ventana_impl(std::string_view etiqueta) {
  auto it = ventanas_.find(etiqueta);
  return it == ventanas_.end() ? nullptr : it->second.get();
}

base::Resultado<void> AplicacionGtk::crear_ventana_impl(AtributosVentana atributos) {
  if (ventanas_.count(atributos.etiqueta))
    return base::fallo("ya hay una ventana con la etiqueta " + atributos.etiqueta);
  // The label is copied because atributos is moved into crear below.
  const std::string etiqueta = atributos.etiqueta;
  auto ventana = VentanaGtk::crear(*this, std::move(atributos));
  if (!ventana) return base::fallo(ventana.error());
  ventanas_.emplace(etiqueta, std::move(ventana.valor()));
  return {};
}

void AplicacionGtk::salir_impl(int codigo) {
  // The code is stored before the quit request, so it is already set when the loop returns.
  codigo_ = codigo;
  g_application_quit(G_APPLICATION(app_));
}

void AplicacionGtk::emitir_impl(const std::string& evento, const nlohmann::json& carga) {
  // The payload is wrapped once and shared by all windows; a window with no view is skipped.
  const CargaEvento archivo(carga);
  for (const auto& [etiqueta, ventana] : ventanas_) {
    if (WebKitWebView* vista = ventana->vista()) entregar_evento(vista, evento, archivo);
  }
}

void AplicacionGtk::emitir_a_impl(const std::string& etiqueta, const std::string& evento,
                                  const nlohmann::json& carga) {
  auto ventana = ventanas_.find(etiqueta);
  // An unknown label drops the event without any error.
  if (ventana == ventanas_.end()) return;
  if (WebKitWebView* vista = ventana->second->vista()) entregar_evento(vista, evento, CargaEvento(carga));
}

void AplicacionGtk::mostrar_dialogo_impl(Dialogo dialogo, std::function<void(bool)> respuesta) {
  // Without the dialog facility there is nobody to ask: the answer is the second button's.
  if (!con_dialogo_) {
    if (respuesta) respuesta(false);
    return;
  }
  mostrar_dialogo_gtk(dialogo, std::move(respuesta));
}

}  // namespace plataforma::gtk
