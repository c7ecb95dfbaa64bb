// The manifest check and the installer download against loopback HTTPS servers that present a
// certificate of the test build's root. Servers bind 127.0.0.2, the download site's host in a
// test build, on a free port; one test uses the compiled-in manifest address itself.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>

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

namespace {

namespace fs = std::filesystem;
using morvela::Manifiesto;
using morvela::pruebas::Certificado;
using morvela::pruebas::ServidorHttp;
using morvela::pruebas::ServidorHttps;
using namespace std::chrono_literals;

// The client's total time for a request that must succeed: generous, as a loaded machine is slow.
constexpr auto PLAZO = 60s;
// One that a body which never ends outlasts, yet long enough for the headers to arrive first on
// a loaded machine, so that the failure is the body's.
constexpr auto PLAZO_CORTO = 3s;
const std::string RUTA_MANIFIESTO = "/descargas/windows/version.json";
const std::string NO_SE_ENTIENDE = "El manifiesto de versión no se entiende: error decoding response body";

// Holds a handler back until the test ends, so that a server can be slow without making the
// test wait for it. Declare it after the server: it opens first and the server can then stop.
class Compuerta {
 public:
  // Members are destroyed in reverse order of declaration, so a gate declared after the server
  // opens first; any handler still waiting on it returns, and the server's own stop no longer has
  // to wait for it.
  ~Compuerta() { abrir(); }
  void abrir() {
    {
      std::lock_guard<std::mutex> cerrojo(mutex_);
      // The flag is set under the lock, so a waiter that checks it after this point sees it open
      // even if it missed the notify below.
      abierta_ = true;
    }
    cambio_.notify_all();
  }
  // Returns true once the gate is open and false when `maximo` runs out first. Handlers treat
  // false as "keep going". The gate never closes again, so after `abrir` every wait returns true
  // at once.
  bool esperar(std::chrono::milliseconds maximo) {
    std::unique_lock<std::mutex> cerrojo(mutex_);
    return cambio_.wait_for(cerrojo, maximo, [this] { return abierta_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cambio_;
  bool abierta_ = false;
};

// The status and body are captured by value, so the handler outlives the caller's strings. An
// empty `cuerpo` sets no content at all; the 204, 304 and 503 cases rely on that to answer with no
// body.
void responder_texto(httplib::Server& rutas, const std::string& ruta, int estado, std::string cuerpo) {
  rutas.Get(ruta, [estado, cuerpo](const httplib::Request&, httplib::Response& respuesta) {
    respuesta.status = estado;
    if (!cuerpo.empty()) respuesta.set_content(cuerpo, "application/json");
  });
}

// Listens on the download site's test host and waits until the server runs: one stopped before
// its thread has started would go on listening, and its destructor would wait for ever. Routes
// are added before this.
int iniciar(ServidorHttps& servidor, int puerto = 0, const std::string& host = "127.0.0.2") {
  // `escuchar` gives the bound port, or 0 when it could not listen. With 0 the wait is skipped,
  // because a server that never started would never report running and the loop would not end.
  const int dado = servidor.escuchar(puerto, host);
  while (dado != 0 && !servidor.rutas().is_running()) std::this_thread::sleep_for(1ms);
  return dado;
}

// An address on the download site's test host where nothing listens: a port the system gave
// out and took back.
std::string url_sin_servidor(const std::string& ruta) {
  // Binding to port 0 lets the system choose a free port, and `getsockname` reads it back. The
  // socket never listens and is closed at once, so the port is left with nothing accepting on it.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in direccion{};
  direccion.sin_family = AF_INET;
  // The same host the returned URL names, in network byte order.
  direccion.sin_addr.s_addr = htonl(0x7f000002);
  socklen_t largo = sizeof direccion;
  const bool ligado = ::bind(fd, reinterpret_cast<sockaddr*>(&direccion), sizeof direccion) == 0 &&
                      ::getsockname(fd, reinterpret_cast<sockaddr*>(&direccion), &largo) == 0;
  ::close(fd);
  // If bind or getsockname failed, port 1 is used instead, which a test host is not expected to
  // listen on.
  return ligado ? "https://127.0.0.2:" + std::to_string(ntohs(direccion.sin_port)) + ruta
                : "https://127.0.0.2:1" + ruta;
}

// `rfind` from position 0 only looks for a match at the very start. An empty prefix is always
// true.
bool empieza_por(const std::string& texto, const std::string& prefijo) { return texto.rfind(prefijo, 0) == 0; }

// Values are spliced in without escaping, so callers pass no quotes or backslashes. Besides the
// three given fields, the body holds `bytes` 5, `notas` and `publicada`, plus an unknown `extra`
// key with a nested null. The expected `Manifiesto` in the real-address test shows the parser
// keeps the former and ignores the latter.
std::string manifiesto_json(const std::string& version, const std::string& url, const std::string& sha256) {
  return R"({"version":")" + version + R"(","url":")" + url + R"(","sha256":")" + sha256 +
         R"(","bytes":5,"notas":"Mejoras","publicada":"2024-05-01","extra":[{"x":null}]})";
}

// It has the length of a SHA-256 digest written in hex. The manifest tests never download, so no
// body has to match it.
const std::string DIGESTO = std::string(64, 'c');

class ConsultarManifiesto : public ::testing::Test {
 protected:
  // The server starts only here, after the test body has added its routes. A failure to listen
  // comes back as a failed result, so the test's own assertions report it.
  plataforma::Resultado<std::optional<Manifiesto>> consultar(std::chrono::milliseconds plazo = PLAZO) {
    if (iniciar(servidor) == 0) return plataforma::fallo("cannot listen on 127.0.0.2");
    return morvela::consultar_manifiesto(servidor.url(RUTA_MANIFIESTO), plazo);
  }

  // Declared before `compuerta`, so the gate is destroyed, and opened, before the server stops.
  ServidorHttps servidor;
  Compuerta compuerta;
};

TEST(ConsultarManifiestoReal, PideLaDireccionCompiladaConSusCabecerasYOfreceLaNueva) {
  ServidorHttps servidor;
  const std::string origen(morvela::URL_MANIFIESTO.substr(0, morvela::URL_MANIFIESTO.find('/', 8)));
  // The digits after the last colon. The compiled-in address must therefore carry an explicit
  // port, or `stoi` throws.
  const int puerto = std::stoi(origen.substr(origen.rfind(':') + 1));
  const std::string instalador = origen + "/descargas/windows/MorvelaLite_Setup_1.0.1.exe";
  responder_texto(servidor.rutas(), RUTA_MANIFIESTO, 200, manifiesto_json("1.0.1", instalador, DIGESTO));
  // Listens on the compiled-in host and port instead of a free one. Failure means something else
  // already holds that port.
  ASSERT_NE(iniciar(servidor, puerto, std::string(morvela::HOST_DESCARGAS)), 0)
      << origen << " is taken by a process that does not hold " << morvela::pruebas::ruta_cerrojo_puertos();

  // With no arguments the client uses its compiled-in address and default time limit, which is
  // what this test checks.
  const auto respuesta = morvela::consultar_manifiesto();
  ASSERT_TRUE(respuesta.ok()) << respuesta.error();
  ASSERT_TRUE(respuesta.valor().has_value());
  EXPECT_EQ(*respuesta.valor(), (Manifiesto{"1.0.1", instalador, DIGESTO, 5, "Mejoras", "2024-05-01"}));

  const auto vistas = servidor.peticiones();
  ASSERT_EQ(vistas.size(), 1u);
  EXPECT_EQ(vistas[0].metodo, "GET");
  EXPECT_EQ(vistas[0].ruta, RUTA_MANIFIESTO);
  // Only the manifest request asks for no caching; the installer download checks that it does not
  // send this header.
  EXPECT_EQ(vistas[0].cabecera("Cache-Control"), "no-cache");
  EXPECT_EQ(vistas[0].cabecera("User-Agent"), "MorvelaLite-Windows/1.0.0");
  EXPECT_EQ(vistas[0].cabecera("Accept"), "*/*");
}

// An offer that is not newer comes back as "no offer" without an error. The bad address and short
// digest do not make it fail.
TEST_F(ConsultarManifiesto, UnaVersionViejaConDireccionYDigestoMalosNoOfreceNada) {
  responder_texto(servidor.rutas(), RUTA_MANIFIESTO, 200,
                  manifiesto_json("1.0", "https://otro.example/x", "10digitos"));
  const auto respuesta = consultar();
  ASSERT_TRUE(respuesta.ok()) << respuesta.error();
  EXPECT_FALSE(respuesta.valor().has_value());
}

TEST_F(ConsultarManifiesto, UnaVersionNuevaSeRevisa) {
  // For a newer version the address is checked. A URL with no scheme fails with the URL parser's
  // own text, which is passed through unchanged.
  responder_texto(servidor.rutas(), RUTA_MANIFIESTO, 200, manifiesto_json("2.0", "sin-esquema.exe", DIGESTO));
  const auto respuesta = consultar();
  ASSERT_FALSE(respuesta.ok());
  EXPECT_EQ(respuesta.error(), "relative URL without a base");
}

TEST_F(ConsultarManifiesto, SigueUnaRedireccionHastaElManifiesto) {
  servidor.rutas().Get(RUTA_MANIFIESTO, [](const httplib::Request&, httplib::Response& respuesta) {
    respuesta.set_redirect("/otro/version.json", 302);
  });
  const std::string instalador = "https://127.0.0.2/x.exe";
  // The address only has to be accepted, since nothing fetches it here. The two recorded requests
  // are the redirect and its target.
  responder_texto(servidor.rutas(), "/otro/version.json", 200, manifiesto_json("3", instalador, DIGESTO));
  const auto respuesta = consultar();
  ASSERT_TRUE(respuesta.ok()) << respuesta.error();
  ASSERT_TRUE(respuesta.valor().has_value());
  EXPECT_EQ(respuesta.valor()->url, instalador);
  EXPECT_EQ(servidor.peticiones().size(), 2u);
}

// The client's own words for a hop that would leave https.
std::string redireccion_rechazada(const std::string& desde, const std::string& hacia) {
  // Both addresses appear in full, which is how the tests tell which hop was refused.
  return "error following redirect for url (" + desde + "): redirect to a non-https address refused (" + hacia + ")";
}

// Whoever can redirect the download site once must not get to serve the manifest over plain http
// from a host of its own.
TEST_F(ConsultarManifiesto, UnaRedireccionFueraDeHttpsNoSeSigue) {
  // Serves the given body over plain http. Its `peticiones()` is a count, so zero below means no
  // request ever reached it.
  ServidorHttp plano(manifiesto_json("9", "https://127.0.0.2/x.exe", DIGESTO));
  const std::string destino = plano.url("/version.json");
  servidor.rutas().Get(RUTA_MANIFIESTO, [destino](const httplib::Request&, httplib::Response& respuesta) {
    respuesta.set_redirect(destino, 302);
  });
  const auto respuesta = consultar();
  ASSERT_FALSE(respuesta.ok());
  EXPECT_EQ(respuesta.error(), "No se pudo consultar el portal de descargas: " +
                                   redireccion_rechazada(servidor.url(RUTA_MANIFIESTO), destino));
  EXPECT_EQ(plano.peticiones(), 0);
}

// A manifest is a few hundred bytes: past 1 MiB the body is refused where it stands, whether its
// length is announced or it just keeps coming. Up to 1 MiB it is read as before.
struct CasoTamano {
  // Used as the test's name suffix and by `PrintTo`.
  const char* nombre;
  // Exact number of body bytes the server sends, manifest included.
  std::size_t total;
  // True announces `total` as the length up front; false sends chunks with no length, so the
  // client can only count as it reads.
  bool con_longitud;
  bool se_acepta;
};

// gtest calls this to describe the parameter in failure messages, printing the name instead of the
// struct's bytes.
void PrintTo(const CasoTamano& caso, std::ostream* salida) { *salida << caso.nombre; }

class ConsultarManifiestoTamano : public ConsultarManifiesto, public ::testing::WithParamInterface<CasoTamano> {};

TEST_P(ConsultarManifiestoTamano, SoloHastaUnMib) {
  const CasoTamano& caso = GetParam();
  // A valid manifest followed by blanks up to the size of the case: JSON allows them.
  const std::string manifiesto = manifiesto_json("1.0.1", "https://127.0.0.2/x.exe", DIGESTO);
  // The promise sits in a shared_ptr because httplib copies the provider; every copy then reports
  // through the same promise, which each path below sets only once.
  auto enviado_entero = std::make_shared<std::promise<bool>>();
  auto fin_del_envio = enviado_entero->get_future();
  // `desde` is the number of bytes already sent. The first call leads with the manifest, and every
  // call sends up to 64 KiB. For `total` = MIB + 1, sixteen calls send 65536 bytes each, reaching
  // 1048576, and a seventeenth sends the single remaining blank.
  auto escribir = [manifiesto, total = caso.total, troceado = !caso.con_longitud, enviado_entero](
                      std::size_t desde, httplib::DataSink& sumidero) {
    static const std::string blancos(1u << 16, ' ');
    std::string trozo = desde == 0 ? manifiesto : std::string();
    const std::size_t largo = std::min(total - desde, blancos.size());
    // The manifest counts against the chunk's length. The inner `min` keeps the subtraction from
    // wrapping when the manifest alone is longer than `largo`, in which case no blanks are added.
    trozo.append(blancos, 0, largo - std::min(largo, trozo.size()));
    if (!sumidero.write(trozo.data(), trozo.size())) {
      enviado_entero->set_value(false);
      return false;
    }
    // Reaching `total` ends the body. Chunked output also needs `done()` to send its closing
    // chunk; with a declared length, httplib stops on its own once all bytes are given.
    if (desde + trozo.size() >= total) {
      enviado_entero->set_value(true);
      if (troceado) sumidero.done();
    }
    return true;
  };
  // `caso` is taken by reference. It is read only while `consultar` below is running, which is
  // inside this test.
  servidor.rutas().Get(RUTA_MANIFIESTO, [&caso, escribir](const httplib::Request&, httplib::Response& respuesta) {
    if (caso.con_longitud) {
      respuesta.set_content_provider(caso.total, "application/json",
                                     [escribir](std::size_t desde, std::size_t, httplib::DataSink& sumidero) {
                                       return escribir(desde, sumidero);
                                     });
    } else {
      respuesta.set_chunked_content_provider("application/json", [escribir](std::size_t desde, httplib::DataSink& sumidero) {
        return escribir(desde, sumidero);
      });
    }
  });
  const auto respuesta = consultar();
  if (caso.se_acepta) {
    ASSERT_TRUE(respuesta.ok()) << respuesta.error();
    ASSERT_TRUE(respuesta.valor().has_value());
    EXPECT_EQ(respuesta.valor()->version, "1.0.1");
    return;
  }
  ASSERT_FALSE(respuesta.ok());
  // 1048576 is 1 MiB, so the one-byte-over cases fail with the same text as the huge ones.
  EXPECT_EQ(respuesta.error(), "El manifiesto de versión no se entiende: error reading response body for url (" +
                                   servidor.url(RUTA_MANIFIESTO) + "): the body is larger than 1048576 bytes");
  // A body far past the socket buffers only gets through when the client reads it; refused, the
  // connection closes under the server's writes.
  if (caso.total >= (64u << 20)) {
    // Only the huge cases check the server side. At MIB + 1 the socket buffers can take the whole
    // rest, so the server may finish writing even though the client refused. The 60 s wait bounds
    // a stuck server.
    ASSERT_EQ(fin_del_envio.wait_for(60s), std::future_status::ready);
    EXPECT_FALSE(fin_del_envio.get());
  }
}

constexpr std::size_t MIB = 1u << 20;

// Exactly at the limit, one byte past it, and far past it, each both chunked and with a declared
// length.
INSTANTIATE_TEST_SUITE_P(Casos, ConsultarManifiestoTamano,
                         ::testing::Values(CasoTamano{"un_mib_troceado", MIB, false, true},
                                           CasoTamano{"un_mib_con_longitud", MIB, true, true},
                                           CasoTamano{"un_byte_mas_troceado", MIB + 1, false, false},
                                           CasoTamano{"un_byte_mas_con_longitud", MIB + 1, true, false},
                                           CasoTamano{"muy_grande_troceado", 256 * MIB, false, false},
                                           CasoTamano{"muy_grande_con_longitud", 256 * MIB, true, false}),
                         [](const auto& info) { return std::string(info.param.nombre); });

struct CasoFallo {
  const char* nombre;
  int estado;
  std::string cuerpo;
  // When `exacto` is false, the error must also contain the status number.
  std::string prefijo;  // the whole text when `exacto`
  bool exacto;
};

// Shows status and body, so a failing case is identifiable in the log.
void PrintTo(const CasoFallo& caso, std::ostream* salida) { *salida << caso.estado << " " << caso.cuerpo; }

class ConsultarManifiestoFalla : public ConsultarManifiesto, public ::testing::WithParamInterface<CasoFallo> {};

TEST_P(ConsultarManifiestoFalla, ConSuTexto) {
  const CasoFallo& caso = GetParam();
  responder_texto(servidor.rutas(), RUTA_MANIFIESTO, caso.estado, caso.cuerpo);
  const auto respuesta = consultar();
  ASSERT_FALSE(respuesta.ok());
  if (caso.exacto) {
    EXPECT_EQ(respuesta.error(), caso.prefijo);
  } else {
    // Error statuses are reported with the status in the text; the prefix is checked, and the
    // number's presence, not its wording.
    EXPECT_TRUE(empieza_por(respuesta.error(), caso.prefijo)) << respuesta.error();
    EXPECT_NE(respuesta.error().find(std::to_string(caso.estado)), std::string::npos) << respuesta.error();
  }
}

const std::string ERROR_PORTAL = "El portal de descargas respondió con error: ";

// The 404 carries a valid manifest to show the status alone decides. A 304 or 204 with no body,
// non-JSON, a repeated key, and the case named bom (three bytes before a valid manifest) all fail
// as an undecodable body, with the exact text.
INSTANTIATE_TEST_SUITE_P(
    Casos, ConsultarManifiestoFalla,
    ::testing::Values(CasoFallo{"no_encontrado", 404, manifiesto_json("9", "u", DIGESTO), ERROR_PORTAL, false},
                      CasoFallo{"no_disponible", 503, "", ERROR_PORTAL, false},
                      CasoFallo{"no_modificado_vacio", 304, "", NO_SE_ENTIENDE, true},
                      CasoFallo{"sin_contenido", 204, "", NO_SE_ENTIENDE, true},
                      CasoFallo{"no_es_json", 200, "<html>version 9</html>", NO_SE_ENTIENDE, true},
                      CasoFallo{"clave_repetida", 200, R"({"version":"9","version":"9","url":"u","sha256":"s"})",
                                NO_SE_ENTIENDE, true},
                      CasoFallo{"bom", 200, "\xEF\xBB\xBF" + manifiesto_json("9", "u", DIGESTO), NO_SE_ENTIENDE, true}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST_F(ConsultarManifiesto, SinRespuestaAntesDelPlazo) {
  servidor.rutas().Get(RUTA_MANIFIESTO, [this](const httplib::Request&, httplib::Response& respuesta) {
    // The handler holds back up to 30 s, far past `PLAZO_CORTO`, so the client gives up before any
    // header. The gate releases it when the test ends.
    compuerta.esperar(30s);
    respuesta.set_content(manifiesto_json("9", "u", DIGESTO), "application/json");
  });
  const auto respuesta = consultar(PLAZO_CORTO);
  ASSERT_FALSE(respuesta.ok());
  // No headers arrived, so the failure is reported as a failed request, not as an unreadable
  // manifest.
  EXPECT_TRUE(empieza_por(respuesta.error(), "No se pudo consultar el portal de descargas: ")) << respuesta.error();
}

TEST_F(ConsultarManifiesto, UnCuerpoQueSigueLlegandoAlAcabarElPlazo) {
  servidor.rutas().Get(RUTA_MANIFIESTO, [this](const httplib::Request&, httplib::Response& respuesta) {
    // Headers go out at once; then a blank is written every 50 ms. Once the gate opens, returning
    // false ends the body so the server can stop.
    respuesta.set_chunked_content_provider("application/json", [this](std::size_t, httplib::DataSink& sumidero) {
      if (compuerta.esperar(50ms)) return false;
      return sumidero.write(" ", 1);
    });
  });
  const auto respuesta = consultar(PLAZO_CORTO);
  ASSERT_FALSE(respuesta.ok());
  EXPECT_TRUE(empieza_por(respuesta.error(), "El manifiesto de versión no se entiende: ")) << respuesta.error();
  // The time limit struck while the body was being read. The text carries the read error, not the
  // plain decode failure.
  EXPECT_NE(respuesta.error(), NO_SE_ENTIENDE);
}

TEST(ConsultarManifiestoSinServidor, UnCertificadoDeOtraRaizYUnPuertoCerrado) {
  // Presents a certificate from a root the client does not trust, so the TLS handshake fails and
  // no request reaches a handler. The empty list at the end checks exactly that.
  ServidorHttps ajeno(Certificado::DeOtraRaiz);
  responder_texto(ajeno.rutas(), RUTA_MANIFIESTO, 200, manifiesto_json("9", "u", DIGESTO));
  ASSERT_NE(iniciar(ajeno), 0);
  const std::string cerrado = url_sin_servidor(RUTA_MANIFIESTO);
  for (const std::string& direccion : {ajeno.url(RUTA_MANIFIESTO), cerrado}) {
    const auto respuesta = morvela::consultar_manifiesto(direccion, PLAZO);
    ASSERT_FALSE(respuesta.ok()) << direccion;
    EXPECT_TRUE(empieza_por(respuesta.error(), "No se pudo consultar el portal de descargas: ")) << respuesta.error();
  }
  EXPECT_TRUE(ajeno.peticiones().empty());
}

// ---------------------------------------------------------------------------------------------

const std::string CUERPO = [] {
  std::string cuerpo;
  // 100000 deterministic bytes with values 0 to 250, including zero bytes, so a text-mode write
  // would show. The largest product, 99999 × 7919 = 791892081, fits in an int.
  for (int i = 0; i < 100000; ++i) cuerpo.push_back(static_cast<char>(i * 7919 % 251));
  return cuerpo;
}();
// The digest tests derive upper-case and mixed-case forms from this.
const std::string DIGESTO_CUERPO = morvela::texto_hex(plataforma::sha256(CUERPO));
// The dots and dash must pass the check that the version makes a plain file name.
const std::string VERSION = "2.1.0-beta";

// Returns all permission bits, including setuid, setgid and sticky, or 0 when `stat` fails. `stat`
// follows links, so for a link this reads the target's mode.
unsigned permisos(const fs::path& ruta) {
  struct stat datos {};
  return ::stat(ruta.c_str(), &datos) == 0 ? (datos.st_mode & 07777) : 0;
}

void escribir(const fs::path& ruta, const std::string& contenido,
              fs::perms modo = fs::perms::owner_read | fs::perms::owner_write) {
  // Truncates any existing file. The mode is then set explicitly, so it does not depend on the
  // umask; the default is 0600.
  std::ofstream(ruta, std::ios::binary) << contenido;
  fs::permissions(ruta, modo);
}

std::vector<std::string> nombres_en(const fs::path& carpeta) {
  std::vector<std::string> nombres;
  // `directory_iterator` throws if `carpeta` is missing, so a check with this also asserts the
  // folder exists.
  for (const auto& entrada : fs::directory_iterator(carpeta)) nombres.push_back(entrada.path().filename().string());
  // Sorted, so comparisons do not depend on the order in which the directory lists entries.
  std::sort(nombres.begin(), nombres.end());
  return nombres;
}

class DescargarInstalador : public ::testing::Test {
 protected:
  void servir(const std::string& cuerpo) {
    // Matches the fixture manifest's default address.
    servidor.rutas().Get("/instalador.exe", [cuerpo](const httplib::Request&, httplib::Response& respuesta) {
      respuesta.set_content(cuerpo, "application/octet-stream");
    });
  }

  // An address given as a path alone is on this test's server, started now that its routes are in.
  plataforma::Resultado<fs::path> descargar(std::chrono::milliseconds plazo = PLAZO) {
    // A nonzero port means the server already runs, so tests that download several times start it
    // only once. Routes must be in before the first call.
    if (servidor.puerto() == 0 && iniciar(servidor) == 0) return plataforma::fallo("cannot listen on 127.0.0.2");
    // A path is made into this server's https URL. After that it no longer starts with "/", so
    // later calls keep it; assertions made after a call see the full URL.
    if (manifiesto.url.starts_with("/")) manifiesto.url = servidor.url(manifiesto.url);
    return morvela::descargar_instalador(manifiesto, carpeta, plazo);
  }

  falso::CarpetaTemporal temporal;
  // Two levels below the temporary folder and not yet created, so the download has to create both.
  const fs::path carpeta = temporal.ruta() / "a" / "actualizaciones";
  const fs::path instalador = carpeta / ("MorvelaLite_Setup_" + VERSION + ".exe");
  const fs::path parcial = carpeta / ("MorvelaLite_Setup_" + VERSION + ".parcial");
  ServidorHttps servidor;
  Compuerta compuerta;
  Manifiesto manifiesto{VERSION, "/instalador.exe", DIGESTO_CUERPO, 0, "", ""};
};

TEST_F(DescargarInstalador, DescargaVerificaYDejaUnEjecutableSoloDelDueno) {
  servir(CUERPO);
  // A partial file left by an earlier run, readable by all, is truncated and made private.
  fs::create_directories(carpeta);
  // Twice the body's length and readable by group and others. The result must be exactly the body,
  // owner-only, and the only name left.
  escribir(parcial, std::string(CUERPO.size() * 2, 'x'),
           fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  const auto ruta = descargar();
  ASSERT_TRUE(ruta.ok()) << ruta.error();
  EXPECT_EQ(ruta.valor(), instalador);
  EXPECT_EQ(falso::leer_archivo(instalador), CUERPO);
  EXPECT_EQ(permisos(instalador), 0700u);
  EXPECT_EQ(nombres_en(carpeta), std::vector<std::string>{instalador.filename().string()});

  const auto vistas = servidor.peticiones();
  ASSERT_EQ(vistas.size(), 1u);
  EXPECT_EQ(vistas[0].cabecera("User-Agent"), "MorvelaLite-Windows/1.0.0");
  EXPECT_FALSE(vistas[0].tiene("Cache-Control"));
}

TEST_F(DescargarInstalador, ReusaUnInstaladorVerificadoSinPedirNada) {
  fs::create_directories(carpeta);
  escribir(instalador, CUERPO);
  std::string mixto = DIGESTO_CUERPO;
  // Upper-cases every even index: "ab12" becomes "Ab12".
  for (std::size_t i = 0; i < mixto.size(); i += 2) mixto[i] = static_cast<char>(std::toupper(mixto[i]));
  std::string mayusculas = DIGESTO_CUERPO;
  for (char& c : mayusculas) c = static_cast<char>(std::toupper(c));
  // Each case is the same digest in a different letter case. All of them must match the file on
  // disk.
  for (const std::string& digesto : {DIGESTO_CUERPO, mayusculas, mixto}) {
    manifiesto.sha256 = digesto;
    const auto ruta = descargar();
    ASSERT_TRUE(ruta.ok()) << ruta.error();
    EXPECT_EQ(ruta.valor(), instalador);
  }
  // The server was started but has no route; no request at all shows the existing file was reused.
  EXPECT_TRUE(servidor.peticiones().empty());
}

TEST_F(DescargarInstalador, LaDescargaAceptaElDigestoEnMayusculas) {
  servir(CUERPO);
  for (char& c : manifiesto.sha256) c = static_cast<char>(std::toupper(c));
  const auto ruta = descargar();
  ASSERT_TRUE(ruta.ok()) << ruta.error();
  EXPECT_EQ(falso::leer_archivo(instalador), CUERPO);
}

// A link at the installer's name is not a verified installer, even when it leads to the
// published bytes: it is downloaded again, and the rename puts a file of its own there.
TEST_F(DescargarInstalador, UnEnlaceEnElNombreDelInstaladorNoSeReusa) {
  fs::create_directories(carpeta);
  const fs::path ajeno = temporal.ruta() / "ajeno";
  escribir(ajeno, CUERPO);
  // The link points to a file holding exactly the published bytes.
  fs::create_symlink(ajeno, instalador);
  servir(CUERPO);
  const auto ruta = descargar();
  ASSERT_TRUE(ruta.ok()) << ruta.error();
  EXPECT_EQ(servidor.peticiones().size(), 1u);
  // The name now holds a regular file. The rename replaced the link itself.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(instalador)));
  EXPECT_TRUE(falso::leer_archivo(instalador) == CUERPO);
  // `escribir`'s default mode is unchanged, so nothing was applied through the link.
  EXPECT_EQ(permisos(ajeno), 0600u);
}

TEST_F(DescargarInstalador, UnInstaladorEquivocadoSeDescargaDeNuevoYSeReemplaza) {
  fs::create_directories(carpeta);
  escribir(instalador, "viejo");
  servir(CUERPO);
  const auto ruta = descargar();
  ASSERT_TRUE(ruta.ok()) << ruta.error();
  EXPECT_EQ(falso::leer_archivo(instalador), CUERPO);
  EXPECT_EQ(servidor.peticiones().size(), 1u);
}

TEST_F(DescargarInstalador, UnCuerpoQueNoCoincideNoEscribeNada) {
  fs::create_directories(carpeta);
  escribir(instalador, "viejo");
  // One extra byte is enough for the digest to differ.
  servir(CUERPO + "!");
  const auto ruta = descargar();
  ASSERT_FALSE(ruta.ok());
  EXPECT_EQ(ruta.error(), "El instalador descargado no coincide con el publicado (SHA-256); no se instala.");
  // The partial file is gone, and the earlier installer keeps its name and bytes.
  EXPECT_EQ(nombres_en(carpeta), std::vector<std::string>{instalador.filename().string()});
  EXPECT_EQ(falso::leer_archivo(instalador), "viejo");
}

// The manifest names the download site, but a 302 from there to plain http on another host must
// not hand the installer to whoever answers there, even with a digest that matches.
TEST_F(DescargarInstalador, UnaRedireccionFueraDeHttpsNoSeSigue) {
  const std::string malvado = "malvado";
  ServidorHttp plano(malvado);
  const std::string destino = plano.url("/malvado.exe");
  servidor.rutas().Get("/redir", [destino](const httplib::Request&, httplib::Response& respuesta) {
    respuesta.set_redirect(destino, 302);
  });
  manifiesto.url = "/redir";
  // The digest matches what the plain server would send, so only the refusal to leave https can
  // stop this download.
  manifiesto.sha256 = morvela::texto_hex(plataforma::sha256(malvado));
  const auto ruta = descargar();
  ASSERT_FALSE(ruta.ok());
  // `manifiesto.url` here is already the full https address, rewritten by `descargar`.
  EXPECT_EQ(ruta.error(), "No se pudo descargar la actualización: " + redireccion_rechazada(manifiesto.url, destino));
  EXPECT_EQ(plano.peticiones(), 0);
  // The list is empty but the folder exists, so the folder is created before the request is made.
  EXPECT_TRUE(nombres_en(carpeta).empty());
}

// Whatever stands at the partial name is put aside, never written through: the file a link leads
// to keeps its bytes and its mode, and the update goes on.
enum class Plantado { EnlaceDuro, EnlaceSimbolico, EnlaceSimbolicoRoto };

struct CasoPlantado {
  const char* nombre;
  Plantado plantado;
};

void PrintTo(const CasoPlantado& caso, std::ostream* salida) { *salida << caso.nombre; }

class DescargarInstaladorPlantado : public DescargarInstalador, public ::testing::WithParamInterface<CasoPlantado> {};

TEST_P(DescargarInstaladorPlantado, NiRecibeElInstaladorNiBloqueaLaActualizacion) {
  servir(CUERPO);
  fs::create_directories(carpeta);
  const fs::path ajeno = temporal.ruta() / "ajeno";
  // Mode 0640 differs from anything the download sets, so a chmod through the link would show.
  escribir(ajeno, "ajeno", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const fs::path inexistente = temporal.ruta() / "no-existe";
  switch (GetParam().plantado) {
    case Plantado::EnlaceDuro:
      // A hard link shares the file itself, so writing or changing the mode through `parcial`
      // would change `ajeno`.
      fs::create_hard_link(ajeno, parcial);
      break;
    case Plantado::EnlaceSimbolico:
      fs::create_symlink(ajeno, parcial);
      break;
    case Plantado::EnlaceSimbolicoRoto:
      // Opening this path with create would make `inexistente`; the last check shows it was never
      // created.
      fs::create_symlink(inexistente, parcial);
      break;
  }
  const auto ruta = descargar();
  ASSERT_TRUE(ruta.ok()) << ruta.error();
  EXPECT_EQ(falso::leer_archivo(instalador), CUERPO);
  EXPECT_EQ(permisos(instalador), 0700u);
  // Only the installer's name is left, so the planted entry did not survive at the partial name.
  EXPECT_EQ(nombres_en(carpeta), std::vector<std::string>{instalador.filename().string()});
  // Compared whole rather than shown: a file written through holds the whole installer.
  EXPECT_TRUE(falso::leer_archivo(ajeno) == "ajeno") << "the installer was written through the link";
  EXPECT_EQ(permisos(ajeno), 0640u);
  EXPECT_FALSE(fs::exists(fs::symlink_status(inexistente)));
}

INSTANTIATE_TEST_SUITE_P(Casos, DescargarInstaladorPlantado,
                         ::testing::Values(CasoPlantado{"enlace_duro", Plantado::EnlaceDuro},
                                           CasoPlantado{"enlace_simbolico", Plantado::EnlaceSimbolico},
                                           CasoPlantado{"enlace_simbolico_roto", Plantado::EnlaceSimbolicoRoto}),
                         [](const auto& info) { return std::string(info.param.nombre); });

TEST_F(DescargarInstalador, UnErrorDelServidorNoLeeElCuerpo) {
  // A body far larger than the socket buffers gets through only when the client reads it; left
  // unread, the connection closes under the server's writes.
  constexpr std::size_t TOTAL = 64u << 20;
  auto enviado_entero = std::make_shared<std::promise<bool>>();
  auto fin_del_envio = enviado_entero->get_future();
  // A 404 with a 64 MiB body, a whole multiple of the 64 KiB chunks, so the last chunk lands
  // exactly on `TOTAL`.
  servidor.rutas().Get("/instalador.exe", [enviado_entero](const httplib::Request&, httplib::Response& respuesta) {
    respuesta.status = 404;
    respuesta.set_content_provider(TOTAL, "text/plain",
                                   [enviado_entero](std::size_t desde, std::size_t, httplib::DataSink& sumidero) {
                                     static const std::string trozo(1u << 16, 'x');
                                     if (!sumidero.write(trozo.data(), trozo.size())) {
                                       enviado_entero->set_value(false);
                                       return false;
                                     }
                                     if (desde + trozo.size() >= TOTAL) enviado_entero->set_value(true);
                                     return true;
                                   });
  });
  const auto ruta = descargar();
  ASSERT_FALSE(ruta.ok());
  EXPECT_TRUE(empieza_por(ruta.error(), "La descarga falló: ")) << ruta.error();
  EXPECT_NE(ruta.error().find("404"), std::string::npos) << ruta.error();
  EXPECT_TRUE(nombres_en(carpeta).empty());
  // False means a write failed, so the client closed without reading the body.
  ASSERT_EQ(fin_del_envio.wait_for(60s), std::future_status::ready);
  EXPECT_FALSE(fin_del_envio.get());
}

TEST_F(DescargarInstalador, UnCuerpoCortadoOLentoSeInterrumpe) {
  servidor.rutas().Get("/cortado.exe", [](const httplib::Request&, httplib::Response& respuesta) {
    // Announces the body's full length, sends 1000 bytes, then returns false, so the connection
    // ends short of the promised length.
    respuesta.set_content_provider(CUERPO.size(), "application/octet-stream",
                                   [](std::size_t, std::size_t, httplib::DataSink& sumidero) {
                                     sumidero.write(CUERPO.data(), 1000);
                                     return false;
                                   });
  });
  servidor.rutas().Get("/lento.exe", [this](const httplib::Request&, httplib::Response& respuesta) {
    respuesta.set_chunked_content_provider("application/octet-stream",
                                           [this](std::size_t, httplib::DataSink& sumidero) {
                                             // One byte every 50 ms keeps the body going until
                                             // `PLAZO_CORTO` runs out.
                                             if (compuerta.esperar(50ms)) return false;
                                             return sumidero.write("x", 1);
                                           });
  });
  for (const char* ruta_servidor : {"/cortado.exe", "/lento.exe"}) {
    manifiesto.url = ruta_servidor;
    const auto ruta = descargar(PLAZO_CORTO);
    ASSERT_FALSE(ruta.ok()) << ruta_servidor;
    EXPECT_TRUE(empieza_por(ruta.error(), "La descarga se interrumpió: ")) << ruta.error();
  }
  // Both interrupted downloads left no partial file behind.
  EXPECT_TRUE(nombres_en(carpeta).empty());
}

TEST_F(DescargarInstalador, SinConexionNoSeDescarga) {
  manifiesto.url = url_sin_servidor("/instalador.exe");
  const auto ruta = descargar();
  ASSERT_FALSE(ruta.ok());
  EXPECT_TRUE(empieza_por(ruta.error(), "No se pudo descargar la actualización: ")) << ruta.error();
}

TEST_F(DescargarInstalador, UnRenombradoFallidoDaElTextoSoloYDejaElParcialCompleto) {
  servir(CUERPO);
  // A directory with an entry in it stands at the installer's name, so the final rename fails.
  fs::create_directories(instalador / "ocupado");
  const auto ruta = descargar();
  ASSERT_FALSE(ruta.ok());
  // The error is only the system's message, with no prefix added.
  EXPECT_EQ(ruta.error(), std::make_error_code(std::errc::is_a_directory).message());
  EXPECT_EQ(falso::leer_archivo(parcial), CUERPO);
  // The verified partial keeps its bytes and its executable owner-only mode.
  EXPECT_EQ(permisos(parcial), 0700u);
}

TEST_F(DescargarInstalador, UnaCarpetaQueNoSePuedeCrear) {
  fs::create_directories(carpeta.parent_path().parent_path());
  // The middle folder "a" is a regular file, so creating `carpeta` fails with "not a directory".
  escribir(carpeta.parent_path(), "un archivo");
  const auto ruta = descargar();
  ASSERT_FALSE(ruta.ok());
  EXPECT_EQ(ruta.error(),
            "No se pudo crear " + carpeta.string() + ": " + std::make_error_code(std::errc::not_a_directory).message());
  // The folder is created before any request, so its failure stops everything.
  EXPECT_TRUE(servidor.peticiones().empty());
}

TEST_F(DescargarInstalador, UnaVersionQueNoDaUnNombreSimpleSeRechazaAntesDeTodo) {
  servir(CUERPO);
  for (const std::string& version :
       {std::string("../2.0"), std::string("2.0\\..\\x"), std::string("C:2.0"), std::string("2.0\0.exe", 8)}) {
    manifiesto.version = version;
    const auto ruta = descargar();
    ASSERT_FALSE(ruta.ok());
    EXPECT_EQ(ruta.error(), "La versión del manifiesto no sirve como nombre de archivo; no se descarga.");
  }
  EXPECT_TRUE(servidor.peticiones().empty());
  // A rejected version makes no request and creates no file. The folder itself may exist.
  EXPECT_TRUE(nombres_en(carpeta).empty());
}

TEST_F(DescargarInstalador, SinCarpetaUsaLaDeActualizacionesDelProducto) {
  // Called without a folder, the download uses a path under `LOCALAPPDATA`, which is pointed at
  // the temporary folder here.
  const falso::VariableEntorno local("LOCALAPPDATA", temporal.ruta().string());
  const fs::path esperado = temporal.ruta() / "Olvex Software" / "Morvela Lite" / "actualizaciones" /
                            ("MorvelaLite_Setup_" + VERSION + ".exe");
  fs::create_directories(esperado.parent_path());
  escribir(esperado, CUERPO);
  // The server is never started and the manifest address stays a bare path; the call succeeds only
  // because the matching file already there is reused.
  const auto ruta = morvela::descargar_instalador(manifiesto);
  ASSERT_TRUE(ruta.ok()) << ruta.error();
  EXPECT_EQ(ruta.valor(), esperado);
}

// ---------------------------------------------------------------------------------------------

// The whole offer with the real steps against the compiled-in download site.
class OfrecerActualizacion : public ::testing::Test {
 protected:
  void SetUp() override {
    // The manifest points to the installer on the same origin it is served from, with the real
    // body's digest.
    responder_texto(servidor.rutas(), RUTA_MANIFIESTO, 200,
                    manifiesto_json(VERSION, origen + ruta_instalador, DIGESTO_CUERPO));
    servidor.rutas().Get(ruta_instalador, [](const httplib::Request&, httplib::Response& respuesta) {
      respuesta.set_content(CUERPO, "application/octet-stream");
    });
    const int puerto = std::stoi(origen.substr(origen.rfind(':') + 1));
    // An ASSERT in SetUp ends the test before its body runs.
    ASSERT_NE(iniciar(servidor, puerto, std::string(morvela::HOST_DESCARGAS)), 0)
        << origen << " is taken by a process that does not hold " << morvela::pruebas::ruta_cerrojo_puertos();
  }

  morvela::ResultadoOferta ofrecer() {
    // The offer runs on its own thread while this thread runs `app`'s queued work every
    // millisecond, so work the offer posts to `app` gets done.
    auto hecho = std::async(std::launch::async, [&] { return morvela::ofrecer_actualizacion(app); });
    while (hecho.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) app.ejecutar_pendientes();
    app.ejecutar_pendientes();  // the request to end, posted as the run ended
    return hecho.get();
  }

  int descargas() const {
    int cuantas = 0;
    // Adds one per request for the installer's path; the manifest requests are not counted.
    for (const auto& vista : servidor.peticiones()) cuantas += vista.ruta == ruta_instalador;
    return cuantas;
  }

  ServidorHttps servidor;
  const std::string origen{morvela::URL_MANIFIESTO.substr(0, morvela::URL_MANIFIESTO.find('/', 8))};
  const std::string ruta_instalador = "/descargas/windows/MorvelaLite_Setup_" + VERSION + ".exe";
  falso::CarpetaTemporal temporal;
  // Members are initialized in declaration order, so this must stay after `temporal`, whose path
  // it uses.
  const falso::VariableEntorno local{"LOCALAPPDATA", temporal.ruta().string()};
  const fs::path instalador = temporal.ruta() / "Olvex Software" / "Morvela Lite" / "actualizaciones" /
                              ("MorvelaLite_Setup_" + VERSION + ".exe");
  falso::SistemaFalso sistema;
  falso::AplicacionFalsa app;
};

// "Después" leaves the verified installer in the update folder, and accepting later starts that
// file without a second download.
TEST_F(OfrecerActualizacion, DespuesDejaElInstaladorYAceptarLoIniciaSinDescargarOtraVez) {
  // With the fake dialog's default answer the offer comes back with the manifest, and nothing is
  // started.
  auto despues = ofrecer();
  ASSERT_TRUE(despues.ok()) << despues.error();
  ASSERT_TRUE(despues.valor());
  EXPECT_EQ(despues.valor()->version, VERSION);
  EXPECT_EQ(falso::leer_archivo(instalador), CUERPO);
  EXPECT_TRUE(sistema.procesos.empty());

  app.respuesta_dialogo = [](const plataforma::Dialogo&) { return true; };
  auto aceptada = ofrecer();
  ASSERT_TRUE(aceptada.ok()) << aceptada.error();
  EXPECT_EQ(app.dialogos.size(), 2u);
  ASSERT_EQ(sistema.procesos.size(), 1u);
  EXPECT_EQ(sistema.procesos[0].first, instalador);
  // Compares the bytes recorded when the process was started, not what the file holds now.
  EXPECT_TRUE(sistema.contenidos.at(0) == CUERPO) << "what was started is not the verified installer";
  EXPECT_EQ(app.salidas, std::vector<int>{0});
  // The second offer reused the verified file instead of downloading again.
  EXPECT_EQ(descargas(), 1);
}

// The installer is checked again at the moment it is started: one swapped in while the user
// reads the dialog is not started, and the shell goes on running.
TEST_F(OfrecerActualizacion, UnInstaladorCambiadoConElDialogoAbiertoNoSeInicia) {
  app.respuesta_dialogo = [this](const plataforma::Dialogo&) {
    const fs::path otro = instalador.parent_path() / "otro";
    // Written beside the installer and renamed over it, so the swap replaces the whole file at
    // once while the dialog is open.
    escribir(otro, "#!/bin/sh\necho suplantado\n", fs::perms::owner_all);
    fs::rename(otro, instalador);
    return true;
  };
  const auto r = ofrecer();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "El instalador descargado no coincide con el publicado (SHA-256); no se instala.");
  EXPECT_TRUE(sistema.procesos.empty());
  // No process was started and no exit was requested, so the shell keeps running.
  EXPECT_TRUE(app.salidas.empty());
}

}  // namespace
