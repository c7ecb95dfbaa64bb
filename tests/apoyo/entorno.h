// Test helpers: a fresh temporary folder, removed afterwards, and environment variables set for
// the length of a scope. Single-threaded use.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>

namespace falso {

class CarpetaTemporal {
 public:
  CarpetaTemporal() {
    std::string plantilla = (std::filesystem::temp_directory_path() / "morvela-prueba-XXXXXX").string();
    // mkdtemp fills in the XXXXXX inside the buffer, so on success plantilla holds the created
    // folder; on failure ruta_ stays empty.
    ruta_ = ::mkdtemp(plantilla.data()) ? plantilla : std::string();
  }
  ~CarpetaTemporal() {
    // The error_code overload keeps the destructor from throwing when the folder is gone or was
    // never made.
    std::error_code ec;
    std::filesystem::remove_all(ruta_, ec);
  }
  CarpetaTemporal(const CarpetaTemporal&) = delete;
  CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;
  const std::filesystem::path& ruta() const { return ruta_; }

 private:
  std::filesystem::path ruta_;
};

class VariableEntorno {
 public:
  VariableEntorno(const char* nombre, std::optional<std::string> valor) : nombre_(nombre) {
    // The earlier value is saved before the change, so the destructor can restore it, or unset the
    // name if it had none.
    if (const char* antes = std::getenv(nombre)) antes_ = antes;
    // An empty optional unsets the variable for the scope.
    if (valor) ::setenv(nombre, valor->c_str(), 1);
    else ::unsetenv(nombre);
  }
  ~VariableEntorno() {
    if (antes_) ::setenv(nombre_, antes_->c_str(), 1);
    else ::unsetenv(nombre_);
  }
  VariableEntorno(const VariableEntorno&) = delete;
  VariableEntorno& operator=(const VariableEntorno&) = delete;

 private:
  // Only the pointer is kept, so the caller's name must outlive this object.
  const char* nombre_;
  std::optional<std::string> antes_;
};

inline std::string leer_archivo(const std::filesystem::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  // The whole file is read in binary; a file that cannot be opened yields an empty string.
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace falso
