// File fixtures of the downloads and command tests: small files, a folder that cannot exist,
// and a file size limit that makes writes stop part-way. Single-threaded use.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "entorno.h"

namespace prueba {

inline void crear(const std::filesystem::path& ruta, const std::string& contenido = "") {
  std::ofstream(ruta, std::ios::binary) << contenido;
}

// A Downloads folder that cannot exist because its parent is a regular file. The tests run as
// root, so mode bits alone would not stop a write.
inline std::filesystem::path carpeta_imposible(const falso::CarpetaTemporal& base) {
  crear(base.ruta() / "archivo");
  return base.ruta() / "archivo" / "Descargas";
}

// While it lives, files cannot grow past `bytes`: a write stops part-way, as on a full disk.
class LimiteTamano {
 public:
  explicit LimiteTamano(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &antes_);
    senal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit nuevo = antes_;
    nuevo.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &nuevo);
  }
  ~LimiteTamano() {
    ::setrlimit(RLIMIT_FSIZE, &antes_);
    std::signal(SIGXFSZ, senal_);
  }
  LimiteTamano(const LimiteTamano&) = delete;
  LimiteTamano& operator=(const LimiteTamano&) = delete;

 private:
  rlimit antes_{};
  void (*senal_)(int) = SIG_DFL;
};

}  // namespace prueba
