// What the updater's integration tests share: loopback servers on the download site's test host
// (127.0.0.2 in a test build), the manifest's JSON, the installer's bytes and a few file helpers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "actualizacion/consulta.h"
#include "actualizacion/hex.h"
#include "actualizacion/instalador.h"
#include "actualizacion/oferta.h"
#include "base/sha256.h"
#include "entorno.h"
#include "falso.h"
#include "nucleo/configuracion.h"
#include "servidor_http.h"
#include "servidor_https.h"

namespace morvela::pruebas::actualizacion {

namespace fs = std::filesystem;
using morvela::Manifiesto;
using morvela::pruebas::Certificado;
using morvela::pruebas::ServidorHttp;
using morvela::pruebas::ServidorHttps;
using namespace std::chrono_literals;

// The client's total time for a request that must succeed: generous, as a loaded machine is slow.
inline constexpr auto PLAZO = 60s;
// One that a body which never ends outlasts, yet long enough for the headers to arrive first on
// a loaded machine, so that the failure is the body's.
inline constexpr auto PLAZO_CORTO = 3s;
inline const std::string RUTA_MANIFIESTO = "/descargas/windows/version.json";
inline const std::string NO_SE_ENTIENDE = "El manifiesto de versión no se entiende: error decoding response body";

// Holds a handler back until the test ends, so that a server can be slow without making the
// test wait for it. Declare it after the server: it opens first and the server can then stop.
class Compuerta {
 public:
  ~Compuerta() { abrir(); }
  void abrir() {
    {
      std::lock_guard<std::mutex> cerrojo(mutex_);
      abierta_ = true;
    }
    cambio_.notify_all();
  }
  bool esperar(std::chrono::milliseconds maximo) {
    std::unique_lock<std::mutex> cerrojo(mutex_);
    return cambio_.wait_for(cerrojo, maximo, [this] { return abierta_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cambio_;
  bool abierta_ = false;
};

inline void responder_texto(httplib::Server& rutas, const std::string& ruta, int estado, std::string cuerpo) {
  rutas.Get(ruta, [estado, cuerpo](const httplib::Request&, httplib::Response& respuesta) {
    respuesta.status = estado;
    if (!cuerpo.empty()) respuesta.set_content(cuerpo, "application/json");
  });
}

// Listens on the download site's test host and waits until the server runs: one stopped before
// its thread has started would go on listening, and its destructor would wait for ever. Routes
// are added before this.
inline int iniciar(ServidorHttps& servidor, int puerto = 0, const std::string& host = "127.0.0.2") {
  const int dado = servidor.escuchar(puerto, host);
  while (dado != 0 && !servidor.rutas().is_running()) std::this_thread::sleep_for(1ms);
  return dado;
}

// An address on the download site's test host where nothing listens: a port the system gave
// out and took back.
inline std::string url_sin_servidor(const std::string& ruta) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in direccion{};
  direccion.sin_family = AF_INET;
  direccion.sin_addr.s_addr = htonl(0x7f000002);
  socklen_t largo = sizeof direccion;
  const bool ligado = ::bind(fd, reinterpret_cast<sockaddr*>(&direccion), sizeof direccion) == 0 &&
                      ::getsockname(fd, reinterpret_cast<sockaddr*>(&direccion), &largo) == 0;
  ::close(fd);
  return ligado ? "https://127.0.0.2:" + std::to_string(ntohs(direccion.sin_port)) + ruta
                : "https://127.0.0.2:1" + ruta;
}

inline bool empieza_por(const std::string& texto, const std::string& prefijo) { return texto.rfind(prefijo, 0) == 0; }

inline std::string manifiesto_json(const std::string& version, const std::string& url, const std::string& sha256) {
  return R"({"version":")" + version + R"(","url":")" + url + R"(","sha256":")" + sha256 +
         R"(","bytes":5,"notas":"Mejoras","publicada":"2024-05-01","extra":[{"x":null}]})";
}

inline const std::string DIGESTO = std::string(64, 'c');

// The client's own words for a hop that would leave https.
inline std::string redireccion_rechazada(const std::string& desde, const std::string& hacia) {
  return "error following redirect for url (" + desde + "): redirect to a non-https address refused (" + hacia + ")";
}


inline const std::string CUERPO = [] {
  std::string cuerpo;
  for (int i = 0; i < 100000; ++i) cuerpo.push_back(static_cast<char>(i * 7919 % 251));
  return cuerpo;
}();
inline const std::string DIGESTO_CUERPO = morvela::texto_hex(base::sha256(CUERPO));
inline const std::string VERSION = "2.1.0-beta";

inline unsigned permisos(const fs::path& ruta) {
  struct stat datos {};
  return ::stat(ruta.c_str(), &datos) == 0 ? (datos.st_mode & 07777) : 0;
}

inline void escribir(const fs::path& ruta, const std::string& contenido,
              fs::perms modo = fs::perms::owner_read | fs::perms::owner_write) {
  std::ofstream(ruta, std::ios::binary) << contenido;
  fs::permissions(ruta, modo);
}

inline std::vector<std::string> nombres_en(const fs::path& carpeta) {
  std::vector<std::string> nombres;
  for (const auto& entrada : fs::directory_iterator(carpeta)) nombres.push_back(entrada.path().filename().string());
  std::sort(nombres.begin(), nombres.end());
  return nombres;
}

// Only a file of the user's own, that nobody else may write and that has no other name, is taken
// for the verified installer; any other, published bytes and all, counts as one whose digest
// differs.
enum class Ajeno { Modo0777, EscribibleDelGrupo, EscribibleDeOtros, DeOtroUsuario, DosNombres };

struct CasoAjeno {
  const char* nombre;
  Ajeno ajeno;
};

inline void PrintTo(const CasoAjeno& caso, std::ostream* salida) { *salida << caso.nombre; }

// Makes the file at `ruta` the case's kind of file that is not only the user's; `otro_nombre` is
// where a second name goes.
inline void hacer_ajeno(Ajeno ajeno, const fs::path& ruta, const fs::path& otro_nombre) {
  switch (ajeno) {
    case Ajeno::Modo0777:
      fs::permissions(ruta, fs::perms::all);
      break;
    case Ajeno::EscribibleDelGrupo:
      fs::permissions(ruta, fs::perms::owner_all | fs::perms::group_write);
      break;
    case Ajeno::EscribibleDeOtros:
      fs::permissions(ruta, fs::perms::owner_all | fs::perms::others_write);
      break;
    case Ajeno::DeOtroUsuario:
      ASSERT_EQ(::chown(ruta.c_str(), 65534, 65534), 0) << std::strerror(errno);
      break;
    case Ajeno::DosNombres:
      fs::create_hard_link(ruta, otro_nombre);
      break;
  }
}

// Giving a file to another user takes root; every other case runs as anyone.
inline bool se_puede(Ajeno ajeno) { return ajeno != Ajeno::DeOtroUsuario || ::geteuid() == 0; }

inline const auto CASOS_AJENOS = ::testing::Values(CasoAjeno{"modo_0777", Ajeno::Modo0777},
                                                   CasoAjeno{"escribible_del_grupo", Ajeno::EscribibleDelGrupo},
                                                   CasoAjeno{"escribible_de_otros", Ajeno::EscribibleDeOtros},
                                                   CasoAjeno{"de_otro_usuario", Ajeno::DeOtroUsuario},
                                                   CasoAjeno{"dos_nombres", Ajeno::DosNombres});

}  // namespace morvela::pruebas::actualizacion
