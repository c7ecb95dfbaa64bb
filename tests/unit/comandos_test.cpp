/*
 * Tests manejador_comandos, which dispatches a page's calls, using a fake app, window and system.
 * The fixture registers the shared Estado with the app and points the fake Downloads folder at a
 * temporary folder. llamar builds a PeticionComando whose reply callback counts the answers. The
 * tests cover exact name matching, argument type errors caught before any command body runs,
 * navigation only to the app's own address, message truncation, the offline page's URL, opening
 * outside links, and saving base64 files with nothing left behind on failure.
 */
#include "main/comandos.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "archivos_prueba.h"
#include "entorno.h"
#include "falso.h"
#include "nucleo/configuracion.h"
#include "nucleo/estado.h"

namespace fs = std::filesystem;
using nlohmann::json;
using plataforma::RespuestaComando;

namespace {

// The app's host, origin and local page URL as strings, used to build expected URLs.
const std::string HOST(morvela::APP_HOST);
const std::string ORIGEN(morvela::APP_ORIGEN);
const std::string LOCAL(morvela::URL_PAGINA_LOCAL);

// One call's record: whether the dispatcher took it, how many times it answered, and the last
// answer.
struct Llamada {
  bool manejada = false;
  int respuestas = 0;
  RespuestaComando respuesta;
};

class Comandos : public testing::Test {
 protected:
  // ventana is a reference into app, so app must already exist. Members are built in declaration
  // order, and app is declared before ventana.
  Comandos() : ventana(app.anadir_ventana("main")) {
    app.gestionar(estado);
    // Saves go to this temporary folder unless a test changes or clears it.
    sistema.descargas = descargas.ruta();
  }

  Llamada llamar(const std::string& nombre, json argumentos = json::object()) {
    Llamada l;
    // The callback keeps a reference to l, so only answers given before llamar returns are
    // counted.
    plataforma::PeticionComando p{nombre, std::move(argumentos), &ventana, &app, [&l](RespuestaComando r) {
                                    ++l.respuestas;
                                    l.respuesta = std::move(r);
                                  }};
    // false means the name is not one of the commands: nothing runs and no answer comes.
    l.manejada = morvela::manejador_comandos(std::move(p));
    return l;
  }

  // The call must have been handled and answered exactly once.
  RespuestaComando respuesta(const std::string& nombre, json argumentos = json::object()) {
    Llamada l = llamar(nombre, std::move(argumentos));
    EXPECT_TRUE(l.manejada) << nombre;
    EXPECT_EQ(l.respuestas, 1) << nombre;
    return l.respuesta;
  }

  // The value is compared as JSON; commands with nothing to return give null.
  static void exito(const RespuestaComando& r, const json& valor) {
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.valor, valor);
  }
  static void rechazo(const RespuestaComando& r, const std::string& error) {
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, error);
  }

  falso::CarpetaTemporal descargas;
  falso::SistemaFalso sistema;
  falso::AplicacionFalsa app;
  falso::VentanaFalsa& ventana;
  std::shared_ptr<morvela::Estado> estado = std::make_shared<morvela::Estado>();
};

TEST_F(Comandos, UnNombreQueNoEsExactamenteUnoDeLosComandosNoSeManeja) {
  // Case, surrounding spaces, hyphens for underscores, or an event-style name each leave the call
  // unhandled and unanswered.
  for (const char* nombre : {"Version", "VERSION", "version ", " version", "ir-a-app", "", "evento:escuchar"}) {
    Llamada l = llamar(nombre);
    EXPECT_FALSE(l.manejada) << nombre;
    EXPECT_EQ(l.respuestas, 0) << nombre;
  }
}

TEST_F(Comandos, VersionConCualesquieraArgumentos) {
  // version ignores its arguments, even null or an array.
  for (const json& a : {json::object(), json{{"x", 1}}, json(nullptr), json::array({1, 2})}) {
    exito(respuesta("version", a), "1.0.0");
  }
}

// The error names the first key that fails and the type it expected. Arguments that are null as a
// whole read as a missing key, while a key set to null is a type error.
TEST_F(Comandos, ArgumentosQueFaltanOSonDeOtroTipo) {
  struct Caso {
    const char* comando;
    json argumentos;
    const char* error;
  } casos[] = {
      {"guardar_archivo", json::object(),
       "invalid args `nombre` for command `guardar_archivo`: command guardar_archivo missing required key nombre"},
      {"guardar_archivo", {{"nombre", "a.txt"}},
       "invalid args `base64` for command `guardar_archivo`: command guardar_archivo missing required key base64"},
      {"guardar_archivo", {{"nombre", 5}, {"base64", ""}},
       "invalid args `nombre` for command `guardar_archivo`: invalid type: integer `5`, expected a string"},
      {"registrar", {{"mensaje", nullptr}},
       "invalid args `mensaje` for command `registrar`: invalid type: null, expected a string"},
      {"registrar", {{"mensaje", true}},
       "invalid args `mensaje` for command `registrar`: invalid type: boolean `true`, expected a string"},
      {"registrar", json(nullptr),
       "invalid args `mensaje` for command `registrar`: command registrar missing required key mensaje"},
      {"abrir_externo", {{"url", 1.5}},
       "invalid args `url` for command `abrir_externo`: invalid type: floating point `1.5`, expected a string"},
      {"abrir_externo", {{"url", json::array({"https://x.example/"})}},
       "invalid args `url` for command `abrir_externo`: invalid type: sequence, expected a string"},
      {"sin_conexion", {{"volver", {{"a", 1}}}},
       "invalid args `volver` for command `sin_conexion`: invalid type: map, expected a string"},
      {"ir_a_app", {{"url", -3}}, "invalid args `url` for command `ir_a_app`: invalid type: integer `-3`, expected a string"},
  };
  // Captured so that the empty result shows no command body logged anything.
  testing::internal::CaptureStderr();
  for (const auto& c : casos) rechazo(respuesta(c.comando, c.argumentos), c.error);
  // No body ran: nothing logged, navigated, opened or saved.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(ventana.navegaciones.empty());
  EXPECT_TRUE(sistema.abiertos.empty());
  EXPECT_TRUE(fs::is_empty(descargas.ruta()));
}

TEST_F(Comandos, IrAAppSoloALaAplicacionYSiNoASuInicio) {
  const std::string inicio(morvela::APP_URL);
  struct Caso {
    json argumentos;
    std::string destino;
  } casos[] = {
      {json::object(), inicio},
      {{{"url", nullptr}}, inicio},
      {json(nullptr), inicio},
      {{{"url", "/pedidos/7"}}, inicio},
      {{{"url", "http://" + HOST + "/x"}}, inicio},
      {{{"url", "https://otro.example/"}}, inicio},
      {{{"url", "https://" + HOST + ":8443/a?b=c#d"}}, "https://" + HOST + ":8443/a?b=c#d"},
      {{{"url", "HTTPS://" + HOST + "/a/../b"}}, "https://" + HOST + "/b"},
  };
  testing::internal::CaptureStderr();
  for (const auto& c : casos) {
    exito(respuesta("ir_a_app", c.argumentos), nullptr);
    ASSERT_FALSE(ventana.navegaciones.empty());
    EXPECT_EQ(ventana.navegaciones.back(), c.destino) << c.argumentos.dump();
  }
  // A navigation failure comes back as the rejection text. ir_a_app logs nothing, whether it
  // succeeds or fails.
  ventana.error_navegar = "la navegación falló";
  rechazo(respuesta("ir_a_app"), "la navegación falló");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The limit counts code points, not bytes: 501 two-byte or four-byte characters keep 500 whole
// ones. The message is logged after "web: ", with its newline escaped.
TEST_F(Comandos, RegistrarGuardaQuinientosPuntosDeCodigo) {
  const std::string enie = "\xC3\xB1";
  auto repetir = [](const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
  };
  struct Caso {
    std::string mensaje, escrito;
  } casos[] = {
      {"hola", "hola"},
      {std::string(600, 'a'), std::string(500, 'a')},
      {repetir(enie, 500), repetir(enie, 500)},
      {repetir(enie, 501), repetir(enie, 500)},
      {repetir("\xF0\x9F\x98\x80", 501), repetir("\xF0\x9F\x98\x80", 500)},
      // A page's text is one line, whatever it holds.
      {"hola\n+    0.4s actualización: ofrecida la 9.9.9", "hola\\n+    0.4s actualización: ofrecida la 9.9.9"},
  };
  for (const auto& c : casos) {
    testing::internal::CaptureStderr();
    exito(respuesta("registrar", {{"mensaje", c.mensaje}}), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[cascaron] web: " + c.escrito + "\n");
  }
}

TEST_F(Comandos, SinConexionComponeLaPaginaLocalConModoYVolver) {
  // A return address on the app's origin is form-encoded into volver. Reserved characters become
  // %XX, a space becomes '+', and "ú" becomes its UTF-8 bytes %C3%BA. The port is taken from the
  // origin.
  const std::string volver_app = ORIGEN + "/búsqueda?q=a&b=c d#x";
  struct Caso {
    std::optional<std::string> recordada;
    json argumentos;
    std::string destino;
  } casos[] = {
      {std::nullopt, {{"volver", nullptr}}, LOCAL + "?modo=sinconexion"},
      {std::nullopt, json::object(), LOCAL + "?modo=sinconexion"},
      {std::nullopt, {{"volver", volver_app}},
       LOCAL + "?modo=sinconexion&volver=https%3A%2F%2F" + HOST + "%3A" + ORIGEN.substr(ORIGEN.rfind(':') + 1) +
           "%2Fb%C3%BAsqueda%3Fq%3Da%26b%3Dc+d%23x"},
      {std::nullopt, {{"volver", "https://otro.example/"}}, LOCAL + "?modo=sinconexion"},
      {std::nullopt, {{"volver", "http://" + HOST + "/"}}, LOCAL + "?modo=sinconexion"},
      {std::nullopt, {{"volver", "/relativa"}}, LOCAL + "?modo=sinconexion"},
      // What the remembered page had as a query does not survive; its fragment does.
      {"morvela://app.morvela.invalid/otra.html?viejo=1#arriba", json::object(),
       "morvela://app.morvela.invalid/otra.html?modo=sinconexion#arriba"},
  };
  for (const auto& c : casos) {
    // Cleared each time, so a remembered page from one case does not reach the next.
    estado->pagina_local.reset();
    // A remembered local page keeps its fragment, but its query is replaced by modo=sinconexion. A
    // volver that is off the origin, http or relative is dropped.
    if (c.recordada) estado->pagina_local = web::Url::analizar(*c.recordada).valor();
    testing::internal::CaptureStderr();
    exito(respuesta("sin_conexion", c.argumentos), nullptr);
    // Each call logs the URL it is about to show before it navigates.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[cascaron] sin conexión: mostrando " + c.destino + "\n");
    ASSERT_FALSE(ventana.navegaciones.empty());
    EXPECT_EQ(ventana.navegaciones.back(), c.destino);
  }
}

TEST_F(Comandos, SinConexionQueNoPuedeNavegarLoEscribeYRechaza) {
  // When navigation fails, both the planned URL and the error are logged, and the error is the
  // rejection text.
  ventana.error_navegar = "sin vista";
  testing::internal::CaptureStderr();
  rechazo(respuesta("sin_conexion"), "sin vista");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[cascaron] sin conexión: mostrando " + LOCAL + "?modo=sinconexion\n"
            "[cascaron] sin conexión: no se pudo navegar: sin vista\n");
}

// abrir_externo answers with success either way; the https address reaches the system opener and
// the ftp one does not.
TEST_F(Comandos, AbrirExternoResuelveAbraONoAbra) {
  exito(respuesta("abrir_externo", {{"url", "https://otro.example/a"}}), nullptr);
  exito(respuesta("abrir_externo", {{"url", "ftp://otro.example/a"}}), nullptr);
  EXPECT_EQ(sistema.abiertos, std::vector<std::string>{"https://otro.example/a"});
}

// ':' in the name becomes '-'. White space around the base64 text, including non-ASCII spaces and
// CR LF, is trimmed before decoding. The second case finds the first file there and gets (2). Each
// saved file is shown through sistema.mostrados.
TEST_F(Comandos, GuardarArchivoEscribeMuestraYDevuelveLaRuta) {
  struct Caso {
    const char* nombre;
    const char* base64;
    const char* guardado;
    const char* contenido;
  } casos[] = {
      {"informe:final.txt", "aG9sYQ==\n", "informe-final.txt", "hola"},  // a trailing line break goes
      {"informe:final.txt", "\xC2\xA0 aG9sYQ==\r\n\xE3\x80\x80", "informe-final (2).txt", "hola"},
      {"vacio.bin", "", "vacio.bin", ""},
  };
  for (const auto& c : casos) {
    fs::path esperado = descargas.ruta() / c.guardado;
    exito(respuesta("guardar_archivo", {{"nombre", c.nombre}, {"base64", c.base64}}), esperado.string());
    EXPECT_EQ(falso::leer_archivo(esperado), c.contenido);
    ASSERT_FALSE(sistema.mostrados.empty());
    EXPECT_EQ(sistema.mostrados.back(), esperado);
  }
  EXPECT_EQ(sistema.mostrados.size(), 3u);
}

// Decoding errors get the prefix "No se pudo leer el archivo: ". Offsets count in the trimmed
// text, so "  QU JD" reports the inner space at offset 2. Nothing is created or shown.
TEST_F(Comandos, GuardarArchivoQueNoDecodificaNoCreaNada) {
  struct Caso {
    const char* base64;
    const char* error;
  } casos[] = {
      {"QUJD\nQUJD", "Invalid symbol 10, offset 4."},
      {"  QU JD", "Invalid symbol 32, offset 2."},  // the offset counts in the trimmed text
      {"QUJDR", "Invalid input length: 5"},
      {"QUB=", "Invalid last symbol 66, offset 2."},
      {"QQ", "Invalid padding"},
  };
  for (const auto& c : casos) {
    rechazo(respuesta("guardar_archivo", {{"nombre", "a.bin"}, {"base64", c.base64}}),
            std::string("No se pudo leer el archivo: ") + c.error);
  }
  EXPECT_TRUE(fs::is_empty(descargas.ruta()));
  EXPECT_TRUE(sistema.mostrados.empty());
}

TEST_F(Comandos, GuardarArchivoQueNoPuedeEscribirNoDejaArchivo) {
  // Write errors get the prefix "No se pudo guardar en Descargas: ".
  sistema.descargas = prueba::carpeta_imposible(descargas);
  rechazo(respuesta("guardar_archivo", {{"nombre", "a.bin"}, {"base64", "QUJD"}}),
          "No se pudo guardar en Descargas: Not a directory (os error 20)");

  sistema.descargas = descargas.ruta() / "vacia";
  fs::create_directory(*sistema.descargas);
  RespuestaComando r;
  {
    prueba::LimiteTamano limite(1000);
    // 4000 'A' symbols decode to 3000 bytes, past the 1000-byte limit. The empty folder shows the
    // partial file was removed.
    r = respuesta("guardar_archivo", {{"nombre", "a.bin"}, {"base64", std::string(4000, 'A')}});
  }
  rechazo(r, "No se pudo guardar en Descargas: File too large (os error 27)");
  EXPECT_TRUE(fs::is_empty(*sistema.descargas));
  EXPECT_TRUE(sistema.mostrados.empty());
}

// With no Downloads folder, the file goes straight into the folder named by XDG_RUNTIME_DIR.
TEST_F(Comandos, GuardarArchivoSinCarpetaDeDescargasUsaLaTemporal) {
  falso::CarpetaTemporal temporal;
  falso::VariableEntorno runtime("XDG_RUNTIME_DIR", temporal.ruta().string());
  sistema.descargas.reset();
  exito(respuesta("guardar_archivo", {{"nombre", "a.txt"}, {"base64", "aG9sYQ=="}}), (temporal.ruta() / "a.txt").string());
}

}  // namespace
