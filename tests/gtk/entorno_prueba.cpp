/*
 * Builds one temporary tree per test process and points HOME and the XDG config, data and runtime
 * variables at it. A gtest global environment does this in SetUp, before any test runs, and
 * TearDown deletes the tree. The tree also holds a recording shell script registered as the
 * default handler for four URL schemes, plus a user-dirs.dirs naming a Downloads folder. Tests
 * read the shared record through entorno(), and registros_del_manejador() parses the per-run files
 * the script leaves. esperar() pumps GLib's default main context until a predicate holds or 60
 * seconds pass.
 */
#include "entorno_prueba.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace pruebas_gtk {

namespace fs = std::filesystem;

namespace {

// Written only by EntornoGlobal::SetUp; entorno() and registros_del_manejador() read it
// afterwards.
EntornoPrueba datos;

void escribir(const fs::path& ruta, const std::string& texto) {
  fs::create_directories(ruta.parent_path());
  // Any missing parent folders are created first; an existing file is overwritten.
  std::ofstream(ruta, std::ios::binary) << texto;
}

class EntornoGlobal : public ::testing::Environment {
 public:
  void SetUp() override {
    g_autofree char* base = g_dir_make_tmp("morvela-gtk-XXXXXX", nullptr);
    ASSERT_NE(base, nullptr);
    datos.base = base;
    datos.home = datos.base / "home";
    datos.configuracion = datos.base / "config";
    datos.descargas = datos.home / "Descargas de prueba";
    datos.manejador = datos.base / "manejador.sh";
    datos.abiertos = datos.base / "abiertos";
    const fs::path aplicaciones = datos.base / "data" / "applications";
    fs::create_directories(datos.home);
    fs::create_directories(datos.abiertos);

    // Each run leaves a file of its own with its arguments separated by NUL bytes, so that two runs
    // at once never mix and an argument may hold anything but a NUL.
    escribir(datos.manejador, "#!/bin/sh\nf=$(mktemp \"" + datos.abiertos.string() +
                                  "/.abierto.XXXXXX\")\nprintf '%s\\0' \"$@\" > \"$f\"\nmv \"$f\" \"" +
                                  datos.abiertos.string() + "/$(basename \"$f\" | cut -c2-)\"\n");
    // The script writes into a dot-named temporary file and renames it without the dot only once
    // it is complete; cut -c2- drops the first character. The 0700 mode makes the script
    // executable, and the desktop entry runs it with the address as %u.
    fs::permissions(datos.manejador, fs::perms::owner_all);
    escribir(aplicaciones / "morvela-prueba-manejador.desktop",
             "[Desktop Entry]\nType=Application\nName=Manejador de prueba\nNoDisplay=true\nExec=" +
                 datos.manejador.string() +
                 " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;"
                 "x-scheme-handler/tel;\n");
    // These defaults point the four schemes at the desktop entry, which is found under
    // XDG_DATA_HOME's applications folder.
    escribir(datos.configuracion / "mimeapps.list",
             "[Default Applications]\n"
             "x-scheme-handler/http=morvela-prueba-manejador.desktop\n"
             "x-scheme-handler/https=morvela-prueba-manejador.desktop\n"
             "x-scheme-handler/mailto=morvela-prueba-manejador.desktop\n"
             "x-scheme-handler/tel=morvela-prueba-manejador.desktop\n");
    // $HOME here expands to the temporary home, which gives entorno().descargas; the folder itself
    // is never created.
    escribir(datos.configuracion / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Descargas de prueba\"\n");

    datos.runtime = datos.base / "runtime";
    fs::create_directories(datos.runtime);
    // Owner-only access is what the XDG base directory rules require of the runtime folder.
    fs::permissions(datos.runtime, fs::perms::owner_all);

    setenv("HOME", datos.home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", datos.configuracion.c_str(), 1);
    setenv("XDG_DATA_HOME", (datos.base / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", datos.runtime.c_str(), 1);
    // GLib reads these once and keeps them: read them now, before any test can.
    g_get_home_dir();
    g_get_user_config_dir();
    g_get_user_data_dir();
    g_get_user_runtime_dir();
  }

  void TearDown() override {
    std::error_code error;
    // The error_code overload keeps a failed removal from throwing during teardown.
    fs::remove_all(datos.base, error);
  }
};

// The environment is registered during static initialisation, so its SetUp runs before any test;
// gtest takes ownership of the object.
[[maybe_unused]] ::testing::Environment* const global = ::testing::AddGlobalTestEnvironment(new EntornoGlobal);

}  // namespace

const EntornoPrueba& entorno() { return datos; }

std::vector<std::vector<std::string>> registros_del_manejador() {
  std::vector<std::vector<std::string>> registros;
  for (const auto& entrada : fs::directory_iterator(datos.abiertos)) {
    if (entrada.path().filename().string().front() == '.') continue;  // still being written
    std::ifstream archivo(entrada.path(), std::ios::binary);
    const std::string texto((std::istreambuf_iterator<char>(archivo)), std::istreambuf_iterator<char>());
    std::vector<std::string> argumentos;
    std::string::size_type inicio = 0;
    // Each argument ends in a NUL, and anything after the last NUL is dropped. For example,
    // "a\0b\0" gives {"a","b"}, "x\0\0" gives {"x",""}, and an empty file gives an empty vector.
    for (auto fin = texto.find('\0'); fin != std::string::npos; fin = texto.find('\0', inicio)) {
      argumentos.push_back(texto.substr(inicio, fin - inicio));
      inicio = fin + 1;
    }
    registros.push_back(std::move(argumentos));
  }
  return registros;
}

bool esperar(const std::function<bool()>& listo) {
  // One generous deadline: on a loaded machine events come late, never early.
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!listo()) {
    if (std::chrono::steady_clock::now() > limite) return false;
    // This drains every pending event without blocking, then sleeps 10 ms so the loop does not
    // spin.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace pruebas_gtk
