// The system services of the GTK backend against a recording default handler, a private
// session bus with a recording file manager, and real child processes.
#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/resguardo.h"
#include "entorno_prueba.h"
#include "privado/sistema_gtk.h"

namespace {

namespace fs = std::filesystem;
using plataforma::gtk::sistema_gtk;
using pruebas_gtk::entorno;
using pruebas_gtk::esperar;
using pruebas_gtk::registros_del_manejador;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAreArray;

// Every address reaches its handler whole, as the only argument, however much of a command line
// it looks like; one with no handler is dropped without holding anything up.
TEST(AbrirConManejador, CadaDireccionLlegaEnteraComoUnUnicoArgumento) {
  // The addresses carry blanks, quotes, shell substitutions, pipes and empty paths. The check that
  // /tmp/morvela-no does not exist shows that no shell ever ran them.
  const std::vector<std::string> direcciones = {
      "https://ejemplo.invalid/ruta con blancos?q=1&r=$(touch /tmp/morvela-no)`id`;|>x",
      "http://",
      "mailto:ana@ejemplo.invalid?subject=Hola%20y%20adi%C3%B3s&body=a'b\"c",
      "tel:",
      "tel:+34 600 000 000",
  };
  // Record files persist for the whole process, so new records are counted from this starting
  // number.
  const size_t antes = registros_del_manejador().size();
  for (const auto& direccion : direcciones) sistema_gtk().abrir_con_manejador(direccion);
  // This scheme has no handler. The expected records hold only the five addresses above, so this
  // call must produce none.
  sistema_gtk().abrir_con_manejador("x-morvela-sin-manejador:algo");
  // The explicit length of 16 keeps the embedded NUL. This address is also absent from the
  // expected records.
  sistema_gtk().abrir_con_manejador(std::string("https://corta\0da", 16));

  std::vector<std::vector<std::string>> esperados;
  for (const auto& direccion : direcciones) esperados.push_back({direccion});
  ASSERT_TRUE(esperar([&] { return registros_del_manejador().size() >= antes + esperados.size(); }));
  std::vector<std::vector<std::string>> registros = registros_del_manejador();
  EXPECT_THAT(registros, UnorderedElementsAreArray(esperados));
  EXPECT_FALSE(fs::exists("/tmp/morvela-no"));
}

// Scans /proc for processes in state Z whose parent is this process. Parsing starts after the last
// ')', because the command name inside the parentheses may itself contain spaces or parentheses.
// For example, "42 (a) b) Z 7 ..." leaves " Z 7", which gives state 'Z' and parent 7.
std::vector<pid_t> hijos_zombis() {
  std::vector<pid_t> zombis;
  for (const auto& entrada : fs::directory_iterator("/proc")) {
    const std::string nombre = entrada.path().filename().string();
    if (nombre.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entrada.path() / "stat");
    const std::string texto((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto cierre = texto.rfind(')');
    if (cierre == std::string::npos) continue;
    char estado = 0;
    pid_t padre = 0;
    if (std::sscanf(texto.c_str() + cierre + 1, " %c %d", &estado, &padre) == 2 && estado == 'Z' && padre == getpid()) {
      zombis.push_back(std::stoi(nombre));
    }
  }
  return zombis;
}

// Throws instead of returning an error, so callers and lambdas can take the opened file in one
// expression; the message names the path.
base::ArchivoAbierto abrir(const fs::path& ruta) {
  auto abierto = base::ArchivoAbierto::abrir(ruta);
  if (!abierto) throw std::runtime_error(ruta.string() + ": " + abierto.error());
  return std::move(abierto).valor();
}

TEST(IniciarProceso, ElProgramaRecibeSusArgumentosTalCualYNoQuedaZombi) {
  const std::vector<std::string> argumentos = {
      "/ACTUALIZAR", "/RELANZAR", "con blanco", "$(touch /tmp/morvela-no); `id` | *", "", "ñandú \"dobles\" 'simples'"};
  const size_t antes = registros_del_manejador().size();
  // The handler script records its arguments as it received them. The record equals the vector
  // exactly, empty string included, only if none were split, quoted or expanded.
  auto iniciado = sistema_gtk().iniciar_proceso(abrir(entorno().manejador), argumentos);
  ASSERT_TRUE(iniciado.ok()) << iniciado.error();
  ASSERT_TRUE(esperar([&] { return registros_del_manejador().size() > antes; }));
  EXPECT_THAT(registros_del_manejador(), ::testing::Contains(argumentos));
  // Every started child must be reaped, so no zombie of this process may remain.
  EXPECT_TRUE(esperar([] { return hijos_zombis().empty(); }));
  EXPECT_FALSE(fs::exists("/tmp/morvela-no"));
}

// Starts a copy of the recording handler, which records its arguments, and sees them recorded.
void iniciar_y_ver_sus_argumentos(const base::ArchivoAbierto& guion) {
  const size_t antes = registros_del_manejador().size();
  const std::vector<std::string> argumentos = {"/ACTUALIZAR", "/RELANZAR"};
  ASSERT_TRUE(sistema_gtk().iniciar_proceso(guion, argumentos).ok());
  ASSERT_TRUE(esperar([&] { return registros_del_manejador().size() > antes; }));
  EXPECT_THAT(registros_del_manejador(), ::testing::Contains(argumentos));
}

// What starts is the file that was opened, a script or a binary alike, even when its name has
// been given to another program since.
TEST(IniciarProceso, IniciaElArchivoAbiertoAunqueSuNombreLleveAOtro) {
  const fs::path carpeta = entorno().base / "abierto";
  fs::create_directories(carpeta);
  const fs::path suplantado = carpeta / "suplantado";
  // Writes a new script under the name "otro" and renames it over ruta. The name then leads to a
  // different file, while a descriptor opened earlier still refers to the old one.
  auto suplantar = [&](const fs::path& ruta) {
    std::ofstream(carpeta / "otro") << "#!/bin/sh\ntouch " << suplantado << "\n";
    fs::permissions(carpeta / "otro", fs::perms::owner_all);
    fs::rename(carpeta / "otro", ruta);
  };

  const fs::path guion = carpeta / "instalador.exe";
  fs::copy_file(entorno().manejador, guion, fs::copy_options::overwrite_existing);
  auto del_guion = abrir(guion);
  suplantar(guion);
  iniciar_y_ver_sus_argumentos(del_guion);

  const fs::path binario = carpeta / "binario";
  fs::copy_file("/bin/sh", binario, fs::copy_options::overwrite_existing);
  auto del_binario = abrir(binario);
  suplantar(binario);
  const fs::path hecho = carpeta / "hecho";
  // Under sh -c, the first operand after the command string becomes $0, so the child touches
  // hecho.
  ASSERT_TRUE(sistema_gtk().iniciar_proceso(del_binario, {"-c", "touch \"$0\"", hecho.string()}).ok());
  EXPECT_TRUE(esperar([&] { return fs::exists(hecho); }));
  EXPECT_TRUE(esperar([] { return hijos_zombis().empty(); }));
  // The replacement program never ran, so the file that was opened is what started.
  EXPECT_FALSE(fs::exists(suplantado));
}

// A sealed copy starts with the bytes it was made from, a script or a binary alike, even when
// the file is rewritten in place afterwards; the program still sees its own path as argv[0], and
// nobody can write to the copy.
TEST(IniciarProceso, UnaCopiaSelladaIniciaLoQueSeCopio) {
  const fs::path carpeta = entorno().base / "sellado";
  fs::create_directories(carpeta);
  const fs::path suplantado = carpeta / "suplantado";
  // Unlike the rename above, this truncates and rewrites the same file in place.
  auto reescribir = [&](const fs::path& ruta) {
    std::ofstream(ruta, std::ios::binary | std::ios::trunc) << "#!/bin/sh\ntouch " << suplantado << "\n";
  };
  auto sellar = [](const fs::path& ruta) {
    auto copia = base::ArchivoAbierto::copia_sellada(abrir(ruta));
    if (!copia) throw std::runtime_error(ruta.string() + ": " + copia.error());
    return std::move(copia).valor();
  };

  const fs::path guion = carpeta / "instalador.exe";
  fs::copy_file(entorno().manejador, guion, fs::copy_options::overwrite_existing);
  const auto del_guion = sellar(guion);
  reescribir(guion);
  EXPECT_EQ(del_guion.ruta(), guion);
  // Reopening the copy for writing through /proc succeeds, but the write itself is refused with
  // EPERM, which is what a write seal gives.
  const int escritura = ::open(("/proc/self/fd/" + std::to_string(del_guion.descriptor())).c_str(), O_WRONLY);
  ASSERT_GE(escritura, 0);
  EXPECT_EQ(::write(escritura, "x", 1), -1);
  EXPECT_EQ(errno, EPERM);
  ::close(escritura);
  iniciar_y_ver_sus_argumentos(del_guion);

  const fs::path binario = carpeta / "binario";
  fs::copy_file("/bin/sh", binario, fs::copy_options::overwrite_existing);
  const auto del_binario = sellar(binario);
  reescribir(binario);
  const fs::path linea = carpeta / "linea";
  // cmdline goes to a .tmp file that is then renamed, so the wait below never sees a half-written
  // file. Its first NUL-ended field is argv[0], which must be the binary's own path.
  ASSERT_TRUE(sistema_gtk()
                  .iniciar_proceso(del_binario, {"-c", "cat /proc/$$/cmdline > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"",
                                                 linea.string()})
                  .ok());
  ASSERT_TRUE(esperar([&] { return fs::exists(linea); }));
  std::ifstream archivo(linea, std::ios::binary);
  const std::string leida{std::istreambuf_iterator<char>(archivo), std::istreambuf_iterator<char>()};
  EXPECT_EQ(leida.substr(0, leida.find('\0')), binario.string());
  EXPECT_TRUE(esperar([] { return hijos_zombis().empty(); }));
  EXPECT_FALSE(fs::exists(suplantado));
}

// The first program lacks execute permission, so the start fails with the path and the system's
// text. The second has a NUL inside an argument, which argv cannot carry. Neither message may
// expose the /proc/self/fd path used to start the file.
TEST(IniciarProceso, UnInicioImposibleDaElTextoDelError) {
  const fs::path sin_permiso = entorno().base / "sin-permiso.exe";
  std::ofstream(sin_permiso) << "#!/bin/sh\n";
  fs::permissions(sin_permiso, fs::perms::owner_read | fs::perms::owner_write);
  struct Caso {
    const char* nombre;
    fs::path programa;
    std::vector<std::string> argumentos;
    std::vector<std::string> en_el_texto;
  };
  const Caso casos[] = {
      {"sin permiso de ejecución", sin_permiso, {"/ACTUALIZAR"}, {sin_permiso.string(), "Permission denied"}},
      {"nulo en un argumento", "/bin/true", {std::string("a\0b", 3)}, {"nulo"}},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    auto iniciado = sistema_gtk().iniciar_proceso(abrir(caso.programa), caso.argumentos);
    ASSERT_FALSE(iniciado.ok());
    for (const auto& parte : caso.en_el_texto) EXPECT_THAT(iniciado.error(), HasSubstr(parte));
    EXPECT_THAT(iniciado.error(), ::testing::Not(HasSubstr("/proc/self/fd"))) << iniciado.error();
  }
}

// What a thread's body throws is one line of the guard's, and ends only that thread.
std::promise<std::string> linea_del_hilo;
// The failure writer hands the thread's line to the test through the promise.
void anotar_linea(std::string_view linea) { linea_del_hilo.set_value(std::string(linea)); }

TEST(IniciarHilo, ElCuerpoCorreEnOtroHiloYLoQueLanzaEsUnaLinea) {
  std::promise<std::thread::id> corrio;
  ASSERT_TRUE(sistema_gtk().iniciar_hilo("prueba", [&corrio] { corrio.set_value(std::this_thread::get_id()); }).ok());
  auto hilo = corrio.get_future();
  ASSERT_EQ(hilo.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_NE(hilo.get(), std::this_thread::get_id());

  // The promise is global and its value can be set only once, so a fresh one is put in place
  // before it is used.
  linea_del_hilo = {};
  // The writer is installed before the throwing thread starts and removed after its line arrives.
  base::fijar_escritor_fallos(anotar_linea);
  ASSERT_TRUE(sistema_gtk().iniciar_hilo("prueba", [] { throw std::runtime_error("se rompió"); }).ok());
  auto linea = linea_del_hilo.get_future();
  ASSERT_EQ(linea.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  base::fijar_escritor_fallos(nullptr);
  // The line has the form "<thread name> failed: <what()>".
  EXPECT_EQ(linea.get(), "prueba failed: se rompió");
}

// Downloads comes from user-dirs.dirs, with $HOME expanded to the temporary home.
TEST(Carpetas, DescargasSaleDeUserDirs) { EXPECT_EQ(sistema_gtk().carpeta_descargas(), entorno().descargas); }

TEST(Carpetas, RutaDelEjecutable) {
  auto ruta = sistema_gtk().ruta_ejecutable();
  ASSERT_TRUE(ruta);
  EXPECT_TRUE(ruta->is_absolute());
  // The file name of the running test binary.
  EXPECT_EQ(ruta->filename(), "pruebas_gtk");
}

// A file manager of our own on a private session bus: records what ShowItems was given.
class GestorArchivosFalso {
 public:
  // Connects to the private bus as a client registered with the bus, exports ShowItems(as, s) at
  // the standard FileManager1 object path, and asks for the well-known name so that calls
  // addressed to a file manager reach this object.
  explicit GestorArchivosFalso(const char* direccion) {
    conexion_ = g_dbus_connection_new_for_address_sync(
        direccion,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_autoptr(GDBusNodeInfo) nodo = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
        "<arg type='as' direction='in'/><arg type='s' direction='in'/></method></interface></node>",
        nullptr);
    static const GDBusInterfaceVTable tabla = {al_llamar, nullptr, nullptr, {}};
    registro_ = g_dbus_connection_register_object(conexion_, "/org/freedesktop/FileManager1", nodo->interfaces[0],
                                                  &tabla, this, nullptr, nullptr);
    g_autoptr(GVariant) r =
        g_dbus_connection_call_sync(conexion_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  }
  ~GestorArchivosFalso() {
    g_dbus_connection_unregister_object(conexion_, registro_);
    g_dbus_connection_close_sync(conexion_, nullptr, nullptr);
    g_object_unref(conexion_);
  }
  const std::vector<std::string>& llamadas() const { return llamadas_; }

 private:
  static void al_llamar(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parametros,
                        GDBusMethodInvocation* invocacion, gpointer yo) {
    g_autofree char* texto = g_variant_print(parametros, FALSE);
    static_cast<GestorArchivosFalso*>(yo)->llamadas_.push_back(texto);
    g_dbus_method_invocation_return_value(invocacion, nullptr);
  }
  GDBusConnection* conexion_ = nullptr;
  guint registro_ = 0;
  std::vector<std::string> llamadas_;
};

TEST(MostrarArchivo, PideAlGestorDeArchivosQueMuestreElArchivoSeleccionado) {
  // g_test_dbus_up starts a private bus daemon and makes it the session bus for this process, so
  // the file manager lookup lands on the fake below.
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(bus);
  {
    GestorArchivosFalso gestor(g_test_dbus_get_bus_address(bus));
    sistema_gtk().mostrar_archivo(entorno().descargas / "informe final ñ.pdf");
    ASSERT_TRUE(esperar([&] { return !gestor.llamadas().empty(); }));
    g_autofree char* uri = g_filename_to_uri((entorno().descargas / "informe final ñ.pdf").c_str(), nullptr, nullptr);
    // Exactly one call is expected: a list holding the file's URI, and an empty second argument.
    EXPECT_EQ(gestor.llamadas(), std::vector<std::string>{"(['" + std::string(uri) + "'], '')"});
    // The blanks and the ñ are percent-encoded, the ñ as its two UTF-8 bytes.
    EXPECT_THAT(uri, HasSubstr("informe%20final%20%C3%B1.pdf"));
  }
  g_test_dbus_down(bus);
  g_object_unref(bus);
}

}  // namespace
