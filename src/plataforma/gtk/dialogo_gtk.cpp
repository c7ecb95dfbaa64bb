#include "privado/dialogo_gtk.h"

#include <gtk/gtk.h>

#include <utility>

#include "base/resguardo.h"

namespace plataforma::gtk {

namespace {

constexpr int RESPUESTA_ACEPTAR = 1;
constexpr int RESPUESTA_CANCELAR = 2;

using Respuesta = std::function<void(bool)>;

void anadir_boton(GtkWidget* dialogo, const std::string& texto, int respuesta) {
  // A plain label: gtk_dialog_add_button would read an underscore as a mnemonic mark.
  GtkWidget* boton = gtk_button_new_with_label(texto.c_str());
  gtk_widget_set_can_default(boton, TRUE);
  gtk_dialog_add_action_widget(GTK_DIALOG(dialogo), boton, respuesta);
  gtk_widget_show(boton);
}

void al_responder(GtkDialog* dialogo, gint respuesta, gpointer datos) {
  auto* aviso = static_cast<Respuesta*>(datos);
  // Take the callback out first: destroying the dialog frees `aviso`.
  Respuesta pendiente = std::exchange(*aviso, nullptr);
  gtk_widget_destroy(GTK_WIDGET(dialogo));
  if (pendiente) base::resguardar("dialog answer", [&] { pendiente(respuesta == RESPUESTA_ACEPTAR); });
}

}  // namespace

void mostrar_dialogo_gtk(const Dialogo& dialogo, std::function<void(bool)> respuesta) {
  // "%s" keeps the text from being read as a format; use-markup stays off, so it is shown as
  // text. No parent and no modality: only the caller waits for the answer.
  GtkWidget* ventana = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
                                              dialogo.mensaje.c_str());
  g_object_set(ventana, "use-markup", FALSE, nullptr);
  gtk_window_set_title(GTK_WINDOW(ventana), dialogo.titulo.c_str());
  gtk_window_set_position(GTK_WINDOW(ventana), GTK_WIN_POS_CENTER);
  anadir_boton(ventana, dialogo.boton_aceptar, RESPUESTA_ACEPTAR);
  if (!dialogo.boton_cancelar.empty()) anadir_boton(ventana, dialogo.boton_cancelar, RESPUESTA_CANCELAR);
  gtk_dialog_set_default_response(GTK_DIALOG(ventana), RESPUESTA_ACEPTAR);

  g_signal_connect_data(ventana, "response", G_CALLBACK(al_responder), new Respuesta(std::move(respuesta)),
                        [](gpointer datos, GClosure*) { delete static_cast<Respuesta*>(datos); }, GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(ventana));
}

}  // namespace plataforma::gtk
