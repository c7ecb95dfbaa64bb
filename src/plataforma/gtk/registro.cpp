// The registry stand-in: a hive kept as a GKeyFile, read and saved whole on every change so that
// what one key wrote is never lost to another, and a half-written file never replaces a good one
// (g_key_file_save_to_file writes a temporary file and renames it).
#include <glib.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

#include "privado/sistema_gtk.h"

namespace plataforma::gtk {

namespace {

// One lock for every hive of the process: the read-modify-write of two keys must not interleave.
std::mutex& cerrojo_colmenas() {
  static std::mutex m;
  return m;
}

struct LiberarKeyFile {
  void operator()(GKeyFile* k) const { g_key_file_unref(k); }
};
using KeyFile = std::unique_ptr<GKeyFile, LiberarKeyFile>;

std::string texto_de(GError* error) {
  std::string texto = error != nullptr ? error->message : "error desconocido";
  g_clear_error(&error);
  return texto;
}

bool es_utf8(std::string_view texto) {
  return texto.find('\0') == std::string_view::npos &&
         g_utf8_validate(texto.data(), static_cast<gssize>(texto.size()), nullptr);
}

bool tiene_control(std::string_view texto) {
  for (unsigned char c : texto) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// A group header cannot hold brackets or control characters; an empty part would make two
// spellings of one key.
bool ruta_valida(std::string_view ruta) {
  if (ruta.empty() || !es_utf8(ruta) || tiene_control(ruta)) return false;
  if (ruta.find_first_of("[]") != std::string_view::npos) return false;
  return ruta.front() != '\\' && ruta.back() != '\\' && ruta.find("\\\\") == std::string_view::npos;
}

// The key file's own limits on a key name: '=' and brackets end or qualify it, a leading '#'
// turns the line into a comment, and blanks at either end are dropped when the file is read.
// The registry's unnamed default value has no key-file form either.
bool nombre_valido(std::string_view nombre) {
  if (nombre.empty() || !es_utf8(nombre) || tiene_control(nombre)) return false;
  if (nombre.find_first_of("=[]") != std::string_view::npos) return false;
  return nombre.front() != '#' && nombre.front() != ' ' && nombre.back() != ' ';
}

bool iguales_sin_caso(const char* a, const std::string& b) {
  g_autofree char* pa = g_utf8_casefold(a, -1);
  g_autofree char* pb = g_utf8_casefold(b.c_str(), static_cast<gssize>(b.size()));
  return std::strcmp(pa, pb) == 0;
}

std::optional<std::string> buscar_sin_caso(gchar** nombres, const std::string& nombre) {
  std::optional<std::string> hallado;
  for (gchar** n = nombres; n != nullptr && *n != nullptr; ++n) {
    if (iguales_sin_caso(*n, nombre)) {
      hallado = *n;
      break;
    }
  }
  g_strfreev(nombres);
  return hallado;
}

std::optional<std::string> grupo_existente(GKeyFile* k, const std::string& ruta) {
  return buscar_sin_caso(g_key_file_get_groups(k, nullptr), ruta);
}

base::Resultado<KeyFile> cargar(const std::filesystem::path& colmena) {
  KeyFile k(g_key_file_new());
  GError* error = nullptr;
  if (!g_key_file_load_from_file(k.get(), colmena.c_str(), G_KEY_FILE_KEEP_COMMENTS, &error)) {
    if (g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT)) {
      g_clear_error(&error);
      return k;
    }
    // A hive that cannot be read is left as it is: saving over it would lose every key in it.
    return base::fallo("No se pudo leer el registro en " + colmena.string() + ": " + texto_de(error));
  }
  return k;
}

base::Resultado<void> guardar(GKeyFile* k, const std::filesystem::path& colmena) {
  const std::string carpeta = colmena.parent_path().string();
  if (!carpeta.empty() && g_mkdir_with_parents(carpeta.c_str(), 0700) != 0) {
    return base::fallo("No se pudo guardar el registro en " + colmena.string() + ": " + g_strerror(errno));
  }
  GError* error = nullptr;
  if (!g_key_file_save_to_file(k, colmena.c_str(), &error)) {
    return base::fallo("No se pudo guardar el registro en " + colmena.string() + ": " + texto_de(error));
  }
  return {};
}

class ClaveArchivo final : public ClaveRegistro {
 public:
  ClaveArchivo(std::filesystem::path colmena, std::string grupo)
      : colmena_(std::move(colmena)), grupo_(std::move(grupo)) {}

  base::Resultado<void> escribir_texto(const std::string& nombre, const std::string& valor) override {
    if (!nombre_valido(nombre)) return base::fallo("nombre de valor del registro no admitido: \"" + nombre + "\"");
    if (!es_utf8(valor))
      return base::fallo("el valor " + nombre + " del registro no es texto UTF-8 sin caracteres nulos");
    std::lock_guard bloqueo(cerrojo_colmenas());
    auto k = cargar(colmena_);
    if (!k) return base::fallo(k.error());
    GKeyFile* archivo = k.valor().get();
    // The key keeps the spelling it was created with, even if the file was edited since.
    const std::string grupo = grupo_existente(archivo, grupo_).value_or(grupo_);
    const std::string clave =
        buscar_sin_caso(g_key_file_get_keys(archivo, grupo.c_str(), nullptr, nullptr), nombre).value_or(nombre);
    g_key_file_set_string(archivo, grupo.c_str(), clave.c_str(), valor.c_str());
    return guardar(archivo, colmena_);
  }

 private:
  std::filesystem::path colmena_;
  std::string grupo_;
};

}  // namespace

base::Resultado<std::unique_ptr<ClaveRegistro>> crear_clave_en(const std::filesystem::path& colmena,
                                                               const std::string& ruta) {
  if (!ruta_valida(ruta)) return base::fallo("clave del registro no admitida: \"" + ruta + "\"");
  std::lock_guard bloqueo(cerrojo_colmenas());
  auto k = cargar(colmena);
  if (!k) return base::fallo(k.error());
  GKeyFile* archivo = k.valor().get();
  std::optional<std::string> grupo = grupo_existente(archivo, ruta);
  if (!grupo) {
    // A created key exists from now on, values or not. A key file has no call that adds an empty
    // group, but one stays behind when its only key is removed.
    g_key_file_set_string(archivo, ruta.c_str(), "x", "");
    g_key_file_remove_key(archivo, ruta.c_str(), "x", nullptr);
    if (auto guardado = guardar(archivo, colmena); !guardado) return base::fallo(guardado.error());
    grupo = ruta;
  }
  return std::unique_ptr<ClaveRegistro>(std::make_unique<ClaveArchivo>(colmena, *grupo));
}

}  // namespace plataforma::gtk
