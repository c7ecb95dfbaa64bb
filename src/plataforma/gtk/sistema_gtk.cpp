// The system services on GIO: the default handler of an address, the file manager over D-Bus,
// process and thread start, the user's folders, and the registry stand-in's place.
#include "privado/sistema_gtk.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "base/resguardo.h"
#include "configuracion_generada.h"

namespace plataforma::gtk {

namespace {

// Where a started program finds its own open file in the child.
constexpr int DESCRIPTOR_PROGRAMA = 3;
constexpr const char* RUTA_PROGRAMA = "/proc/self/fd/3";

// How long a caller of the opener may be held to see a launch through. Past it the launch goes on
// by itself and its outcome is dropped, as it would be anyway.
constexpr auto ESPERA_LANZAMIENTO = std::chrono::milliseconds(250);

// What the caller shares with the worker that launches: the worker may outlive the caller's wait.
struct Lanzamiento {
  std::mutex mutex;
  std::condition_variable aviso;
  bool terminado = false;
};

// Runs on a worker of its own: the launch looks up MIME associations and forks, all blocking, and
// the caller is usually the main thread in the middle of a navigation decision. GIO passes the
// address to the handler's Exec line as one argument and starts it without a shell; a program
// started that way is reaped by GLib, so none is left as a zombie.
void lanzar(const std::string& direccion, const std::shared_ptr<Lanzamiento>& lanzamiento) {
  GError* error = nullptr;
  g_app_info_launch_default_for_uri(direccion.c_str(), nullptr, &error);
  g_clear_error(&error);
  {
    std::lock_guard bloqueo(lanzamiento->mutex);
    lanzamiento->terminado = true;
  }
  lanzamiento->aviso.notify_all();
}

void al_tener_bus(GObject*, GAsyncResult* resultado, gpointer datos) {
  g_autofree char* uri = static_cast<char*>(datos);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(resultado, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return;
  }
  const char* uris[] = {uri, nullptr};
  // Without a callback the message goes out as one that expects no reply: nothing waits for the
  // file manager, and its errors (none running, none installed) are dropped by the bus.
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  // The flush holds the connection until the message is out: if ours was the last reference, the
  // connection would otherwise close with the message still queued.
  g_dbus_connection_flush(bus, nullptr, nullptr, nullptr);
  g_object_unref(bus);
}

// On the main context, so that the bus's answer is handled by the main loop whichever thread
// asked (a thread with a context of its own might never run it).
gboolean pedir_bus(gpointer uri) {
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, al_tener_bus, uri);
  return G_SOURCE_REMOVE;
}

std::filesystem::path colmena_usuario() {
  return std::filesystem::path(g_get_user_config_dir()) / MORVELA_CFG_ID_APLICACION / "registro" /
         "HKEY_CURRENT_USER.ini";
}

class SistemaGtk final : public Sistema {
 public:
  base::Resultado<std::unique_ptr<ClaveRegistro>> crear_clave_usuario(const std::string& ruta) override {
    return crear_clave_en(colmena_usuario(), ruta);
  }

  void abrir_con_manejador(const std::string& direccion) override {
    // A NUL would cut the address short: what reached the handler would not be what was asked.
    if (direccion.find('\0') != std::string::npos) return;
    auto lanzamiento = std::make_shared<Lanzamiento>();
    try {
      std::thread([direccion, lanzamiento] {
        base::resguardar("external handler", [&] { lanzar(direccion, lanzamiento); });
      }).detach();
    } catch (const std::system_error&) {
      return;  // no thread, no launch: dropped like any other failure
    }
    // The worker wakes the caller the moment the launch has been seen through, which is never
    // later than a 10 ms poll would notice it.
    std::unique_lock bloqueo(lanzamiento->mutex);
    lanzamiento->aviso.wait_for(bloqueo, ESPERA_LANZAMIENTO, [&] { return lanzamiento->terminado; });
  }

  void mostrar_archivo(const std::filesystem::path& ruta) override {
    g_autoptr(GFile) archivo = g_file_new_for_path(ruta.c_str());
    g_main_context_invoke(nullptr, pedir_bus, g_file_get_uri(archivo));
  }

  base::Resultado<void> iniciar_proceso(const base::ArchivoAbierto& programa,
                                        const std::vector<std::string>& argumentos) override {
    // The child is given the open file as its descriptor DESCRIPTOR_PROGRAMA and executes it
    // through /proc/self/fd: the kernel starts the file that descriptor holds, not whatever
    // the name leads to now. The descriptor stays open across the exec, which is what lets a
    // script's interpreter read the script through the same path. The program still sees its
    // own name as argv[0].
    std::vector<std::string> partes;
    partes.reserve(argumentos.size() + 2);
    partes.push_back(RUTA_PROGRAMA);
    partes.push_back(programa.ruta().string());
    partes.insert(partes.end(), argumentos.begin(), argumentos.end());
    std::vector<char*> argv;
    for (auto& parte : partes) {
      if (parte.find('\0') != std::string::npos)
        return base::fallo("un argumento de " + programa.ruta().string() + " contiene un carácter nulo");
      argv.push_back(parte.data());
    }
    argv.push_back(nullptr);
    // A descriptor mapped onto its own number might keep its close-on-exec flag; one that already
    // stands there is mapped from a copy instead.
    int fuente = programa.descriptor();
    int copia = -1;
    if (fuente == DESCRIPTOR_PROGRAMA) {
      copia = ::fcntl(fuente, F_DUPFD_CLOEXEC, DESCRIPTOR_PROGRAMA + 1);
      if (copia < 0) return base::fallo(std::generic_category().message(errno));
      fuente = copia;
    }
    const gint fuentes[] = {fuente};
    const gint destinos[] = {DESCRIPTOR_PROGRAMA};
    // Standard input is inherited along with the standard handles, as an ordinary start would;
    // GLib reaps the child, so none is left as a zombie.
    GError* error = nullptr;
    const gboolean iniciado = g_spawn_async_with_pipes_and_fds(
        nullptr, argv.data(), nullptr,
        static_cast<GSpawnFlags>(G_SPAWN_CHILD_INHERITS_STDIN | G_SPAWN_FILE_AND_ARGV_ZERO), nullptr, nullptr, -1, -1,
        -1, fuentes, destinos, 1, nullptr, nullptr, nullptr, nullptr, &error);
    if (copia >= 0) ::close(copia);
    if (!iniciado) {
      // GLib names the path it executed; the user knows the program by its own name.
      std::string texto = error->message;
      g_clear_error(&error);
      for (auto i = texto.find(RUTA_PROGRAMA); i != std::string::npos; i = texto.find(RUTA_PROGRAMA))
        texto.replace(i, std::string_view(RUTA_PROGRAMA).size(), programa.ruta().string());
      return base::fallo(std::move(texto));
    }
    return {};
  }

  base::Resultado<void> iniciar_hilo(std::string nombre, std::function<void()> cuerpo) override {
    try {
      std::thread([nombre = std::move(nombre), cuerpo = std::move(cuerpo)] {
        base::resguardar(nombre, cuerpo);
      }).detach();
    } catch (const std::system_error& error) {
      return base::fallo(error.what());
    }
    return {};
  }

  std::optional<std::filesystem::path> carpeta_descargas() override {
    const char* carpeta = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (carpeta == nullptr || *carpeta == '\0') return std::nullopt;
    return std::filesystem::path(carpeta);
  }

  std::optional<std::filesystem::path> ruta_ejecutable() override {
    std::error_code error;
    auto ruta = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || ruta.empty()) return std::nullopt;
    return ruta;
  }
};

}  // namespace

Sistema& sistema_gtk() {
  static SistemaGtk sistema;
  return sistema;
}

}  // namespace plataforma::gtk
