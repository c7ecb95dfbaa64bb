// The baseline of the start-up and idle-memory benchmarks: a bare WebKitGTK program that opens
// one window and loads the shell's embedded local page from a custom scheme, with nothing of the
// shell around it. It prints "página local: " and the address at its first finished load, as the
// shell's log does, so that a benchmark can time both the same way. It renders as the shell does
// (see the backend), and "--aislado" turns the web process sandbox on, as the shell has it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <iostream>
#include <string>

#include "main/archivos_incrustados.h"

namespace {

void servir(WebKitURISchemeRequest* peticion, gpointer) {
  const char* ruta = webkit_uri_scheme_request_get_path(peticion);
  auto* archivo = new plataforma::ArchivoServido(morvela::servir_local(ruta ? ruta : ""));
  const gsize tamano = archivo->bytes.size();
  const std::string tipo = archivo->tipo;
  GBytes* bytes = g_bytes_new_with_free_func(
      archivo->bytes.data(), tamano, [](gpointer p) { delete static_cast<plataforma::ArchivoServido*>(p); }, archivo);
  GInputStream* flujo = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(peticion, flujo, static_cast<gint64>(tamano), tipo.c_str());
  g_object_unref(flujo);
  g_bytes_unref(bytes);
}

void al_cargar(WebKitWebView* vista, WebKitLoadEvent evento, gpointer) {
  static bool contado = false;
  if (evento != WEBKIT_LOAD_FINISHED || contado) return;
  contado = true;
  std::cerr << "página local: " << webkit_web_view_get_uri(vista) << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  const bool aislado = argc > 1 && std::strcmp(argv[1], "--aislado") == 0;
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  gtk_init(&argc, &argv);

  WebKitWebContext* contexto = webkit_web_context_get_default();
  if (aislado) webkit_web_context_set_sandbox_enabled(contexto, TRUE);
  webkit_web_context_register_uri_scheme(contexto, "morvela", servir, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(contexto), "morvela");

  GtkWidget* ventana = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(ventana), "desnudo");
  gtk_window_set_default_size(GTK_WINDOW(ventana), 1200, 800);
  GtkWidget* vista = webkit_web_view_new_with_context(contexto);
  gtk_container_add(GTK_CONTAINER(ventana), vista);
  g_signal_connect(vista, "load-changed", G_CALLBACK(al_cargar), nullptr);
  g_signal_connect(ventana, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(ventana);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(vista), "morvela://app.morvela.invalid/index.html");
  gtk_main();
  return 0;
}
