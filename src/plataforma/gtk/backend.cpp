// The backend's entry: builds the GtkApplication, sets up the facilities in the order the
// constructor lists them, runs the set-up step on the loop's first event and ends the process
// with the exit code of the run. Main thread.
#include <gtk/gtk.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/resguardo.h"
#include "plataforma/aplicacion.h"
#include "plataforma/sistema.h"
#include "privado/aplicacion_gtk.h"
#include "privado/instancia_unica.h"
#include "privado/motor_web.h"
#include "privado/notificador_gtk.h"
#include "privado/sistema_gtk.h"

namespace plataforma {

namespace {

using gtk::AplicacionGtk;

[[noreturn]] void fallo_inicio(const std::string& causa) {
  std::cerr << "No se pudo iniciar Morvela Lite: " << causa << std::endl;
  std::abort();
}

// Nothing is cleaned up on exit: worker threads may still run, and destroying what they use
// under them would turn an orderly end into a crash.
[[noreturn]] void terminar(int codigo) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(codigo);
}

// main() receives no arguments from the shell's code, so the process's own are read here.
std::vector<std::string> argumentos_del_proceso() {
  std::ifstream linea("/proc/self/cmdline", std::ios::binary);
  const std::string todo((std::istreambuf_iterator<char>(linea)), std::istreambuf_iterator<char>());
  std::vector<std::string> argumentos;
  std::string actual;
  for (char c : todo) {
    if (c == '\0') {
      argumentos.push_back(std::move(actual));
      actual.clear();
    } else {
      actual.push_back(c);
    }
  }
  return argumentos;
}

std::string carpeta_actual() {
  gchar* carpeta = g_get_current_dir();
  std::string texto = carpeta ? carpeta : "";
  g_free(carpeta);
  return texto;
}

void fijar_icono(const std::optional<Icono>& icono) {
  if (!icono || icono->ancho == 0 || icono->alto == 0 || icono->ancho > INT_MAX / 4 || icono->alto > INT_MAX / 4) return;
  const auto tamano = static_cast<unsigned long long>(icono->ancho) * icono->alto * 4;
  if (tamano != icono->rgba.size()) return;
  GBytes* bytes = g_bytes_new(icono->rgba.data(), icono->rgba.size());
  GdkPixbuf* imagen = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icono->ancho),
                                                static_cast<int>(icono->alto), static_cast<int>(icono->ancho) * 4);
  g_bytes_unref(bytes);
  gtk_window_set_default_icon(imagen);
  g_object_unref(imagen);
}

// The shell takes no arguments of its own, and GApplication must not take any either: an option
// of its own (--gapplication-service, say) would turn a second start into something other than
// a hand-over. A "--" after the program's name ends its option parsing before the first one.
std::vector<char*> argv_para_gapplication(const std::vector<std::string>& argumentos) {
  static char fin_de_opciones[] = "--";
  std::vector<char*> argv;
  if (!argumentos.empty()) argv.push_back(const_cast<char*>(argumentos.front().c_str()));
  argv.push_back(fin_de_opciones);
  for (std::size_t i = 1; i < argumentos.size(); ++i) argv.push_back(const_cast<char*>(argumentos[i].c_str()));
  argv.push_back(nullptr);
  return argv;
}

// What the loop's callbacks need; lives for the process.
struct Arranque {
  AplicacionGtk* app = nullptr;
  Constructor constructor;
};

void atender_linea_de_ordenes(GApplicationCommandLine* linea, Arranque& arranque);

gint al_linea_de_ordenes(GApplication*, GApplicationCommandLine* linea, gpointer datos) {
  base::resguardar("second start", [&] { atender_linea_de_ordenes(linea, *static_cast<Arranque*>(datos)); });
  return 0;
}

void atender_linea_de_ordenes(GApplicationCommandLine* linea, Arranque& arranque) {
  // The process's own start arrives here too; only a later start's is a hand-over.
  if (!g_application_command_line_get_is_remote(linea) || !arranque.constructor.al_abrir_otra_instancia()) return;
  gint cuantos = 0;
  gchar** argv = g_application_command_line_get_arguments(linea, &cuantos);
  std::vector<std::string> argumentos(argv, argv + cuantos);
  g_strfreev(argv);
  const gchar* carpeta = g_application_command_line_get_cwd(linea);
  arranque.constructor.al_abrir_otra_instancia()(*arranque.app, std::move(argumentos), carpeta ? carpeta : "");
}

gboolean configurar(gpointer datos) {
  auto& arranque = *static_cast<Arranque*>(datos);
  if (const auto& paso = arranque.constructor.configuracion()) {
    // A set-up that fails, by its error or by an exception, ends the start.
    base::Resultado<void> hecho = base::fallo("set-up ended by an exception");
    base::resguardar("set-up", [&] { hecho = paso(*arranque.app); });
    if (!hecho) fallo_inicio(hecho.error());
  }
  // From here the windows keep the application running; with none, it ends.
  g_application_release(G_APPLICATION(arranque.app->gtk_app()));
  return G_SOURCE_REMOVE;
}

// Uniqueness through the session bus; without one, GApplication silently makes every start
// primary, so our own lock decides instead. A later start hands over and ends here with 0.
void tomar_instancia_unica(Arranque& arranque, const std::vector<std::string>& argumentos) {
  GApplication* app = G_APPLICATION(arranque.app->gtk_app());
  const std::string& id = arranque.app->contexto().id_aplicacion;
  if (g_application_get_is_remote(app)) {
    auto argv = argv_para_gapplication(argumentos);
    g_application_run(app, static_cast<int>(argv.size()) - 1, argv.data());
    terminar(0);
  }
  if (g_application_get_dbus_connection(app)) return;

  AplicacionGtk* destino = arranque.app;
  auto al_abrir = arranque.constructor.al_abrir_otra_instancia();
  auto papel = gtk::tomar_instancia_local(id, [destino, al_abrir](gtk::EntregaInstancia entrega) {
    if (!al_abrir) return;
    destino->en_hilo_principal([destino, al_abrir, entrega = std::move(entrega)]() mutable {
      al_abrir(*destino, std::move(entrega.argumentos), std::move(entrega.carpeta));
    });
  });
  if (!papel) fallo_inicio(papel.error());
  if (papel.valor() == gtk::PapelInstancia::Secundaria) {
    gtk::entregar_a_instancia_local(id, {argumentos, carpeta_actual()});
    terminar(0);
  }
}

// The engine's DMA-BUF renderer paints nothing where the display has no GPU buffers to share
// (a virtual machine, a remote X server, Xvfb): the window would stay blank. The older path
// renders everywhere. A user who sets the variable keeps his choice.
void elegir_renderizado() { g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE); }

// Every call in flight holds a descriptor here and in the web process until it is read, and a
// page can have thousands in flight at once: past the common soft limit of 1,024 the engine can
// not take them over, and their promises would never settle. The hard limit is what the
// system allows this user; the web processes, started later, inherit it.
void subir_limite_de_archivos() {
  struct rlimit limite {};
  if (::getrlimit(RLIMIT_NOFILE, &limite) != 0 || limite.rlim_cur == limite.rlim_max) return;
  limite.rlim_cur = limite.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limite);
}

}  // namespace

[[noreturn]] void ejecutar_backend(Constructor constructor, Contexto contexto) {
  instalar_sistema(&gtk::sistema_gtk());
  instalar_notificador(&gtk::notificador_gtk(contexto.id_aplicacion));
  subir_limite_de_archivos();
  elegir_renderizado();
  if (!gtk_init_check(nullptr, nullptr)) fallo_inicio("no se pudo abrir la pantalla");
  if (!g_application_id_is_valid(contexto.id_aplicacion.c_str())) {
    fallo_inicio("el identificador de aplicación \"" + contexto.id_aplicacion + "\" no es válido");
  }

  const auto& facilidades = constructor.facilidades();
  const auto tiene = [&](Constructor::Facilidad f) {
    return std::find(facilidades.begin(), facilidades.end(), f) != facilidades.end();
  };
  const bool unica = tiene(Constructor::Facilidad::InstanciaUnica);
  auto banderas = G_APPLICATION_HANDLES_COMMAND_LINE;
  if (!unica) banderas = GApplicationFlags(banderas | G_APPLICATION_NON_UNIQUE);
  GtkApplication* gtk_app = gtk_application_new(contexto.id_aplicacion.c_str(), banderas);

  auto* arranque = new Arranque;
  arranque->app = new AplicacionGtk(gtk_app, std::move(contexto), tiene(Constructor::Facilidad::Dialogo));
  arranque->constructor = std::move(constructor);
  g_signal_connect(gtk_app, "command-line", G_CALLBACK(al_linea_de_ordenes), arranque);

  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(gtk_app), nullptr, &error)) fallo_inicio(error->message);
  const auto argumentos = argumentos_del_proceso();
  for (auto facilidad : arranque->constructor.facilidades()) {
    switch (facilidad) {
      case Constructor::Facilidad::InstanciaUnica:
        tomar_instancia_unica(*arranque, argumentos);
        break;
      case Constructor::Facilidad::Dialogo:
        // Nothing to set up: the toolkit is ready, and each dialog is built when asked.
        break;
    }
  }

  fijar_icono(arranque->app->contexto().icono);
  arranque->app->usar_motor(std::make_unique<gtk::MotorWeb>(*arranque->app, arranque->constructor.manejador()));

  // Held until set-up has opened its windows, which then keep the application running.
  g_application_hold(G_APPLICATION(gtk_app));
  g_idle_add_full(G_PRIORITY_HIGH, configurar, arranque, nullptr);

  auto argv = argv_para_gapplication(argumentos);
  const int estado = g_application_run(G_APPLICATION(gtk_app), static_cast<int>(argv.size()) - 1, argv.data());
  terminar(arranque->app->codigo_pedido().value_or(estado));
}

}  // namespace plataforma
