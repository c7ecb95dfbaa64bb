// The manifest check against loopback HTTPS servers that present a certificate of the test build's
// root, on the download site's test host; one test uses the compiled-in manifest address itself.

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "actualizacion_apoyo.h"

namespace {

using namespace morvela::pruebas::actualizacion;

// Each test gets a fresh HTTPS server and gate; routes are added in the test body, before
// consultar starts listening.
class ConsultarManifiesto : public ::testing::Test {
 protected:
  base::Resultado<std::optional<Manifiesto>> consultar(std::chrono::milliseconds plazo = PLAZO) {
    if (iniciar(servidor) == 0) return base::fallo("cannot listen on 127.0.0.2");
    return morvela::consultar_manifiesto(servidor.url(RUTA_MANIFIESTO), plazo);
  }

  ServidorHttps servidor;
  // Declared after the server, so it is destroyed first: any handler still waiting at it returns
  // before the server stops.
  Compuerta compuerta;
};

TEST(ConsultarManifiestoReal, PideLaDireccionCompiladaConSusCabecerasYOfreceLaNueva) {
  ServidorHttps servidor;
  const std::string origen(morvela::URL_MANIFIESTO.substr(0, morvela::URL_MANIFIESTO.find('/', 8)));
  const int puerto = std::stoi(origen.substr(origen.rfind(':') + 1));
  const std::string instalador = origen + "/descargas/windows/MorvelaLite_Setup_1.0.1.exe";
  responder_texto(servidor.rutas(), RUTA_MANIFIESTO, 200, manifiesto_json("1.0.1", instalador, DIGESTO));
  // The server must take the exact host and port of the compiled-in address; when another process
  // holds them, the message points at the lock file that tests listening there hold.
  ASSERT_NE(iniciar(servidor, puerto, std::string(morvela::HOST_DESCARGAS)), 0)
      << origen << " is taken by a process that does not hold " << morvela::pruebas::ruta_cerrojo_puertos();

  // No arguments: the compiled-in address, which the server above answers.
  const auto respuesta = morvela::consultar_manifiesto();
  ASSERT_TRUE(respuesta.ok()) << respuesta.error();
  ASSERT_TRUE(respuesta.valor().has_value());
  // The manifest's "extra" key is ignored; the other six fields come through as sent.
  EXPECT_EQ(*respuesta.valor(), (Manifiesto{"1.0.1", instalador, DIGESTO, 5, "Mejoras", "2024-05-01"}));

  // Exactly one request, with no retry, carrying these headers.
  const auto vistas = servidor.peticiones();
  ASSERT_EQ(vistas.size(), 1u);
  EXPECT_EQ(vistas[0].metodo, "GET");
  EXPECT_EQ(vistas[0].ruta, RUTA_MANIFIESTO);
  EXPECT_EQ(vistas[0].cabecera("Cache-Control"), "no-cache");
  EXPECT_EQ(vistas[0].cabecera("User-Agent"), "MorvelaLite-Windows/1.0.0");
  EXPECT_EQ(vistas[0].cabecera("Accept"), "*/*");
}

// "1.0" is offered nothing, and its foreign URL and short digest raise no error; compared with the
// next test, they are only checked for a newer version.
TEST_F(ConsultarManifiesto, UnaVersionViejaConDireccionYDigestoMalosNoOfreceNada) {
  responder_texto(servidor.rutas(), RUTA_MANIFIESTO, 200,
                  manifiesto_json("1.0", "https://otro.example/x", "10digitos"));
  const auto respuesta = consultar();
  ASSERT_TRUE(respuesta.ok()) << respuesta.error();
  EXPECT_FALSE(respuesta.valor().has_value());
}

// The newer version's URL is parsed, and its lack of a scheme fails with the parser's own text,
// passed on unchanged.
TEST_F(ConsultarManifiesto, UnaVersionNuevaSeRevisa) {
  responder_texto(servidor.rutas(), RUTA_MANIFIESTO, 200, manifiesto_json("2.0", "sin-esquema.exe", DIGESTO));
  const auto respuesta = consultar();
  ASSERT_FALSE(respuesta.ok());
  EXPECT_EQ(respuesta.error(), "relative URL without a base");
}

// The relative Location is resolved against the same server, so the client makes two requests and
// returns the second one's manifest.
TEST_F(ConsultarManifiesto, SigueUnaRedireccionHastaElManifiesto) {
  servidor.rutas().Get(RUTA_MANIFIESTO, [](const httplib::Request&, httplib::Response& respuesta) {
    respuesta.set_redirect("/otro/version.json", 302);
  });
  const std::string instalador = "https://127.0.0.2/x.exe";
  responder_texto(servidor.rutas(), "/otro/version.json", 200, manifiesto_json("3", instalador, DIGESTO));
  const auto respuesta = consultar();
  ASSERT_TRUE(respuesta.ok()) << respuesta.error();
  ASSERT_TRUE(respuesta.valor().has_value());
  EXPECT_EQ(respuesta.valor()->url, instalador);
  EXPECT_EQ(servidor.peticiones().size(), 2u);
}

// Whoever can redirect the download site once must not get to serve the manifest over plain http
// from a host of its own.
TEST_F(ConsultarManifiesto, UnaRedireccionFueraDeHttpsNoSeSigue) {
  // A plain-http server on loopback serving a valid manifest, as the target of the redirect.
  ServidorHttp plano(manifiesto_json("9", "https://127.0.0.2/x.exe", DIGESTO));
  const std::string destino = plano.url("/version.json");
  servidor.rutas().Get(RUTA_MANIFIESTO, [destino](const httplib::Request&, httplib::Response& respuesta) {
    respuesta.set_redirect(destino, 302);
  });
  const auto respuesta = consultar();
  ASSERT_FALSE(respuesta.ok());
  EXPECT_EQ(respuesta.error(), "No se pudo consultar el portal de descargas: " +
                                   redireccion_rechazada(servidor.url(RUTA_MANIFIESTO), destino));
  // The hop is refused before any connection, so the plain server sees no request at all.
  EXPECT_EQ(plano.peticiones(), 0);
}

// A manifest is a few hundred bytes: past 1 MiB the body is refused where it stands, whether its
// length is announced or it just keeps coming. Up to 1 MiB it is read whole, like any manifest.
struct CasoTamano {
  const char* nombre;
  std::size_t total;
  // True sends a Content-Length header; false sends the body in chunks with no announced length.
  bool con_longitud;
  bool se_acepta;
};

void PrintTo(const CasoTamano& caso, std::ostream* salida) { *salida << caso.nombre; }

class ConsultarManifiestoTamano : public ConsultarManifiesto, public ::testing::WithParamInterface<CasoTamano> {};

TEST_P(ConsultarManifiestoTamano, SoloHastaUnMib) {
  const CasoTamano& caso = GetParam();
  // A valid manifest followed by blanks up to the size of the case: JSON allows them.
  const std::string manifiesto = manifiesto_json("1.0.1", "https://127.0.0.2/x.exe", DIGESTO);
  // Shared so that every copy of the writer below settles the same promise: true once the last
  // byte is written, false when a write fails.
  auto enviado_entero = std::make_shared<std::promise<bool>>();
  auto fin_del_envio = enviado_entero->get_future();
  // Writes at most 64 KiB per call, the first piece starting with the manifest; for MIB+1, sixteen
  // calls send 65536 bytes each and a last call at offset 1048576 sends one blank.
  auto escribir = [manifiesto, total = caso.total, troceado = !caso.con_longitud, enviado_entero](
                      std::size_t desde, httplib::DataSink& sumidero) {
    static const std::string blancos(1u << 16, ' ');
    std::string trozo = desde == 0 ? manifiesto : std::string();
    const std::size_t largo = std::min(total - desde, blancos.size());
    trozo.append(blancos, 0, largo - std::min(largo, trozo.size()));
    // A failed write means the client has closed the connection; the provider stops.
    if (!sumidero.write(trozo.data(), trozo.size())) {
      enviado_entero->set_value(false);
      return false;
    }
    // Once the total is sent, a chunked body is ended with done(); with a length, the announced
    // total ends it.
    if (desde + trozo.size() >= total) {
      enviado_entero->set_value(true);
      if (troceado) sumidero.done();
    }
    return true;
  };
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
    // The trailing blanks do not hinder parsing: the manifest's own version comes back.
    EXPECT_EQ(respuesta.valor()->version, "1.0.1");
    return;
  }
  ASSERT_FALSE(respuesta.ok());
  // The text names the exact URL and the 1048576-byte cap, the same for announced and chunked
  // bodies.
  EXPECT_EQ(respuesta.error(), "El manifiesto de versión no se entiende: error reading response body for url (" +
                                   servidor.url(RUTA_MANIFIESTO) + "): the body is larger than 1048576 bytes");
  // A body far past the socket buffers only gets through when the client reads it; refused, the
  // connection closes under the server's writes.
  if (caso.total >= (64u << 20)) {
    // Only the 256 MiB cases pass the 64 MiB threshold; the server must report a failed write
    // within a minute, not a body sent whole.
    ASSERT_EQ(fin_del_envio.wait_for(60s), std::future_status::ready);
    EXPECT_FALSE(fin_del_envio.get());
  }
}

// 1048576 bytes, the cap quoted in the error text.
constexpr std::size_t MIB = 1u << 20;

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
  // When not exact, the text must also contain the status number, as "404".
  std::string prefijo;  // the whole text when `exacto`
  bool exacto;
};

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
    EXPECT_TRUE(empieza_por(respuesta.error(), caso.prefijo)) << respuesta.error();
    EXPECT_NE(respuesta.error().find(std::to_string(caso.estado)), std::string::npos) << respuesta.error();
  }
}

// The prefix given for statuses 404 and 503; statuses 204 and 304 with empty bodies fail as bodies
// not understood instead.
const std::string ERROR_PORTAL = "El portal de descargas respondió con error: ";

// A 404 is an error even when its body is a valid manifest; a repeated key and the bom case's
// three leading bytes make a 200 body not understood.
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
  // The handler waits up to 30 s at the gate, far past the client's 3 s, so the client gives up
  // before any header arrives.
  servidor.rutas().Get(RUTA_MANIFIESTO, [this](const httplib::Request&, httplib::Response& respuesta) {
    compuerta.esperar(30s);
    respuesta.set_content(manifiesto_json("9", "u", DIGESTO), "application/json");
  });
  const auto respuesta = consultar(PLAZO_CORTO);
  ASSERT_FALSE(respuesta.ok());
  EXPECT_TRUE(empieza_por(respuesta.error(), "No se pudo consultar el portal de descargas: ")) << respuesta.error();
}

TEST_F(ConsultarManifiesto, UnCuerpoQueSigueLlegandoAlAcabarElPlazo) {
  servidor.rutas().Get(RUTA_MANIFIESTO, [this](const httplib::Request&, httplib::Response& respuesta) {
    // Headers are sent at once, then one blank every 50 ms until the gate opens at the end of the
    // test, so the body never ends within the client's time.
    respuesta.set_chunked_content_provider("application/json", [this](std::size_t, httplib::DataSink& sumidero) {
      if (compuerta.esperar(50ms)) return false;
      return sumidero.write(" ", 1);
    });
  });
  const auto respuesta = consultar(PLAZO_CORTO);
  ASSERT_FALSE(respuesta.ok());
  EXPECT_TRUE(empieza_por(respuesta.error(), "El manifiesto de versión no se entiende: ")) << respuesta.error();
  // The failure comes while reading the body, so it carries the "not understood" prefix, yet its
  // text differs from a decode error's.
  EXPECT_NE(respuesta.error(), NO_SE_ENTIENDE);
}

TEST(ConsultarManifiestoSinServidor, UnCertificadoDeOtraRaizYUnPuertoCerrado) {
  // This server presents a certificate that the test build's root does not sign.
  ServidorHttps ajeno(Certificado::DeOtraRaiz);
  responder_texto(ajeno.rutas(), RUTA_MANIFIESTO, 200, manifiesto_json("9", "u", DIGESTO));
  ASSERT_NE(iniciar(ajeno), 0);
  const std::string cerrado = url_sin_servidor(RUTA_MANIFIESTO);
  for (const std::string& direccion : {ajeno.url(RUTA_MANIFIESTO), cerrado}) {
    const auto respuesta = morvela::consultar_manifiesto(direccion, PLAZO);
    ASSERT_FALSE(respuesta.ok()) << direccion;
    EXPECT_TRUE(empieza_por(respuesta.error(), "No se pudo consultar el portal de descargas: ")) << respuesta.error();
  }
  // The handshake fails before any request is sent, so the foreign server sees none.
  EXPECT_TRUE(ajeno.peticiones().empty());
}

}  // namespace
