/*
 * Exercises the notificar command end to end against the falso.h application, window and notifier.
 * The fixture adds a window named "main" and sends each request through
 * morvela::manejador_comandos, collecting the single response the callback gets. The notifier
 * records, in order, the platform steps asked of it, the XML documents built and the notifications
 * shown. Touching one fires its click handler, which must bring the window forward and emit a
 * "morvela:navegar" event with the notification's address. The local helpers escapar, escribir and
 * marcado turn a document into markup so tests can compare its text and size.
 */
#include "main/notificaciones.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "falso.h"
#include "main/comandos.h"
#include "nucleo/configuracion.h"

using nlohmann::json;
using plataforma::RespuestaComando;

namespace {

const std::string ID(morvela::ID_APLICACION);
// The steps a successful show asks for, in order. A failure at an earlier step ends the list
// there; a failure at mostrar still leaves the whole list, wait included.
const std::vector<std::string> PASOS_COMPLETOS = {"crear_notificacion", "al_tocar", "crear_emisor " + ID, "mostrar",
                                                  "esperar 10"};
// Start of every platform error answered to the page; the platform's description, as built by
// descripcion_error, follows it.
const std::string NO_MOSTRADA = "Windows no mostró la notificación: Windows API error: ";

// The document as markup, every text and attribute value escaped, as the system's own document
// model would write it.
void escapar(std::string& salida, std::string_view texto, bool en_atributo) {
  // Works byte by byte, so multi-byte UTF-8 passes through untouched. Only &, <, > and, in
  // attributes, the double quote are replaced; an apostrophe is never replaced. The size cases
  // rely on this: a quote costs one byte in a text and six in an attribute.
  for (char c : texto) {
    switch (c) {
      case '&':
        salida += "&amp;";
        break;
      case '<':
        salida += "&lt;";
        break;
      case '>':
        salida += "&gt;";
        break;
      case '"':
        if (en_atributo) {
          salida += "&quot;";
          break;
        }
        // Outside an attribute the quote falls through and is written unchanged.
        [[fallthrough]];
      default:
        salida += c;
    }
  }
}

void escribir(std::string& salida, const plataforma::ElementoXml& e) {
  salida += '<';
  salida += e.nombre;
  for (const auto& [clave, valor] : e.atributos) {
    salida += ' ';
    salida += clave;
    salida += "=\"";
    escapar(salida, valor, true);
    salida += '"';
  }
  // An element with neither text nor children is written self-closing, so its size counts no
  // closing tag.
  if (e.texto.empty() && e.hijos.empty()) {
    salida += "/>";
    return;
  }
  salida += '>';
  escapar(salida, e.texto, false);
  // The element's text is written before all of its children.
  for (const plataforma::ElementoXml& hijo : e.hijos) escribir(salida, hijo);
  salida += "</";
  salida += e.nombre;
  salida += '>';
}

std::string marcado(const plataforma::ElementoXml& e) {
  std::string salida;
  escribir(salida, e);
  return salida;
}

class Notificaciones : public testing::Test {
 protected:
  // ventana is a reference into app. Members are initialized in declaration order and app is
  // declared first, so app already exists when anadir_ventana runs.
  Notificaciones() : ventana(app.anadir_ventana("main")) {}

  RespuestaComando notificar(json argumentos) {
    RespuestaComando respuesta;
    int respuestas = 0;
    // The callback captures locals by reference, so it must run before notificar returns. The
    // count checks that the command answers exactly once, before manejador_comandos returns.
    plataforma::PeticionComando p{"notificar", std::move(argumentos), &ventana, &app, [&](RespuestaComando r) {
                                    ++respuestas;
                                    respuesta = std::move(r);
                                  }};
    EXPECT_TRUE(morvela::manejador_comandos(std::move(p)));
    EXPECT_EQ(respuestas, 1);
    return respuesta;
  }

  void notificar_bien(json argumentos) {
    RespuestaComando r = notificar(std::move(argumentos));
    EXPECT_TRUE(r.ok) << r.error;
    // A successful notificar answers with JSON null.
    EXPECT_EQ(r.valor, nullptr);
  }

  falso::AplicacionFalsa app;
  falso::VentanaFalsa& ventana;
  falso::NotificadorFalso notificador;
};

TEST_F(Notificaciones, UnClicTraeLaVentanaYEnviaLaDireccionDeLaNotificacion) {
  struct Caso {
    const char* nombre;
    json argumentos;
    const char* direccion;
  } casos[] = {
      {"sin url", {{"titulo", "T"}, {"mensaje", "M"}}, "/notificaciones"},
      {"url null", {{"titulo", "T"}, {"mensaje", "M"}, {"url", nullptr}}, "/notificaciones"},
      {"url vacía", {{"titulo", "T"}, {"mensaje", "M"}, {"url", ""}}, ""},
      {"url dada", {{"titulo", "T"}, {"mensaje", "M"}, {"url", "/pedidos/7?a=1&b=\"2\""}}, "/pedidos/7?a=1&b=\"2\""},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // The fixture's state is shared across loop iterations, so each case clears the recorded
    // steps, shown notifications, events and window requests first.
    notificador.pasos.clear();
    notificador.mostradas.clear();
    app.eventos.clear();
    ventana.pedidos.clear();

    notificar_bien(c.argumentos);
    EXPECT_EQ(notificador.pasos, PASOS_COMPLETOS);
    ASSERT_EQ(notificador.mostradas.size(), 1u);
    // Showing alone emits nothing; the event only follows a click.
    EXPECT_TRUE(app.eventos.empty());

    // tocar(0) fires the click handler of the first notification shown. Called on the test thread,
    // its window requests and event are visible at once, with no queue to run.
    notificador.tocar(0);
    EXPECT_EQ(ventana.pedidos, (std::vector<std::string>{"desminimizar", "mostrar", "enfocar"}));
    ASSERT_EQ(app.eventos.size(), 1u);
    EXPECT_EQ(app.eventos[0].first, "morvela:navegar");
    // The event carries the address as a JSON string. An absent url and a null url both give
    // "/notificaciones", while an empty url stays empty.
    EXPECT_EQ(app.eventos[0].second, json(c.direccion).dump());
  }
}

TEST_F(Notificaciones, ElDocumentoEligeLaPlantillaPorLaVersionYGuardaLosTextosComoTexto) {
  const std::string titulo = "<b>Pedido</b> & \"listo\"";
  const std::string mensaje = "1 < 2 & 'tres' ñ";
  for (const auto& [version, plantilla] :
       {std::pair{6u, "ToastText04"}, std::pair{7u, "ToastGeneric"}, std::pair{10u, "ToastGeneric"}}) {
    SCOPED_TRACE(version);
    notificador.version_mayor = version;
    notificar_bien({{"titulo", titulo}, {"mensaje", mensaje}});

    const plataforma::DocumentoXml& doc = notificador.documentos.back();
    // Title and message are text nodes, so their markup shows &, < and > escaped while the title's
    // quotation marks stay raw.
    EXPECT_EQ(marcado(doc), std::string("<toast><visual><binding template=\"") + plantilla +
                                 "\"><text id=\"1\">&lt;b&gt;Pedido&lt;/b&gt; &amp; \"listo\"</text>"
                                 "<text id=\"2\">1 &lt; 2 &amp; 'tres' ñ</text></binding></visual></toast>");
    // What the bound of a notification counts is what the document model writes.
    EXPECT_EQ(plataforma::bytes_en_marcado(doc), marcado(doc).size());
    // doc, then visual, then binding, whose children are the two text elements.
    const auto& textos = doc.hijos.at(0).hijos.at(0).hijos;
    ASSERT_EQ(textos.size(), 2u);
    EXPECT_EQ(textos[0].texto, titulo);
    EXPECT_EQ(textos[1].texto, mensaje);
    // The title's tags stayed text and did not become child elements.
    EXPECT_TRUE(textos[0].hijos.empty());
  }
}

TEST_F(Notificaciones, UnFalloAntesDeMostrarRechazaSinEsperarYUnoAlMostrarTrasEsperar) {
  struct Caso {
    const char* paso;
    std::vector<std::string> pasos;
  } casos[] = {
      {"crear_notificacion", {"crear_notificacion"}},
      {"al_tocar", {"crear_notificacion", "al_tocar"}},
      {"crear_emisor", {"crear_notificacion", "al_tocar", "crear_emisor " + ID}},
      {"mostrar", PASOS_COMPLETOS},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.paso);
    notificador.pasos.clear();
    // falla_en makes the notifier fail at the named step; the expected lists show that no later
    // step is asked, except the wait after a failed mostrar.
    notificador.falla_en = c.paso;

    RespuestaComando r = notificar({{"titulo", "T"}, {"mensaje", "M"}, {"url", "/x"}});
    EXPECT_FALSE(r.ok);
    // A failure at any step gives the same text: the prefix plus the platform's message and code.
    EXPECT_EQ(r.error, NO_MOSTRADA + "Element not found. (0x80070490)");
    EXPECT_EQ(notificador.pasos, c.pasos);
    EXPECT_TRUE(notificador.mostradas.empty());
  }
  // No case shows a notification, so no click could have emitted an event or asked anything of the
  // window.
  EXPECT_TRUE(app.eventos.empty());
  EXPECT_TRUE(ventana.pedidos.empty());
}

TEST_F(Notificaciones, DosNotificacionesTocadasDesdeOtroHiloEnvianCadaUnaSuDireccion) {
  notificar_bien({{"titulo", "A"}, {"mensaje", "a"}, {"url", "/a"}});
  notificar_bien({{"titulo", "B"}, {"mensaje", "b"}, {"url", "/b"}});
  ASSERT_EQ(notificador.mostradas.size(), 2u);

  // The system delivers clicks on a thread of its own; what they ask waits for the main thread.
  std::thread([&] {
    notificador.tocar(1);
    notificador.tocar(0);
  }).join();
  EXPECT_TRUE(app.eventos.empty());
  app.ejecutar_pendientes();

  using Evento = std::pair<std::string, std::string>;
  // Events come in click order, the second notification first, each with its own address, so each
  // handler holds the address of its own notification.
  EXPECT_EQ(app.eventos, (std::vector<Evento>{{"morvela:navegar", "\"/b\""}, {"morvela:navegar", "\"/a\""}}));
  // Each click asks the window for three things (unminimize, show, focus), so two clicks give six.
  EXPECT_EQ(ventana.pedidos.size(), 6u);
}

TEST_F(Notificaciones, ArgumentosQueNoSePuedenTomarNoPidenNadaAlSistema) {
  struct Caso {
    json argumentos;
    const char* error;
  } casos[] = {
      {json::object(), "invalid args `titulo` for command `notificar`: command notificar missing required key titulo"},
      {{{"titulo", "T"}},
       "invalid args `mensaje` for command `notificar`: command notificar missing required key mensaje"},
      {{{"titulo", "T"}, {"mensaje", "M"}, {"url", 3}},
       "invalid args `url` for command `notificar`: invalid type: integer `3`, expected a string"},
  };
  for (const Caso& c : casos) {
    RespuestaComando r = notificar(c.argumentos);
    EXPECT_FALSE(r.ok);
    // The error names the key and command, then says either that the key is missing or what type
    // was found where a string was expected.
    EXPECT_EQ(r.error, c.error);
  }
  // Argument errors are answered before the notifier is asked for any step.
  EXPECT_TRUE(notificador.pasos.empty());
}

// A toast carries at most 5 KB of markup, its address counted as an activation argument would
// be: whatever does not fit is refused, whole, before the system is asked for anything.
TEST_F(Notificaciones, LoQueNoCabeEnUnaNotificacionSeRechazaSinPedirNadaAlSistema) {
  // The bound on a toast's markup, 5 KiB: 5 × 1024 = 5120 bytes.
  constexpr std::size_t MAXIMO = 5 * 1024;
  const std::string DEMASIADO = NO_MOSTRADA + "The size of the notification content is too large. (0x803E0115)";
  // What the document's markup takes around its texts, read from one shown with one-byte texts.
  notificar_bien({{"titulo", "T"}, {"mensaje", "M"}, {"url", ""}});
  // Shown with title "T", message "M" and an empty url, the markup minus those two bytes is what
  // surrounds the texts. libre is then what both texts and the address may take together.
  const std::size_t marco = marcado(notificador.documentos.back()).size() - 2;
  const std::size_t libre = MAXIMO - marco;  // for the texts and the address together

  struct Caso {
    const char* nombre;
    json argumentos;
    bool cabe;
  };
  // Length of the address used when url is null. With title 1 byte and message libre −
  // sin_direccion, the total is 1 + (libre − sin_direccion) + sin_direccion = libre + 1, one byte
  // over, so the default address is counted like a given one.
  const std::size_t sin_direccion = morvela::DIRECCION_NOTIFICACIONES.size();
  // justo: 1 + (libre − 2) + 1 = libre, exactly the room, accepted; un_byte_de_mas adds one and is
  // refused. With n ampersands at five bytes each plus the one-byte title, n = (libre − 1) / 5
  // fits and n + 1 does not. In the address, libre / 2 quotes at six bytes each take about 3 ×
  // libre.
  const std::vector<Caso> casos = {
      {"justo", {{"titulo", "T"}, {"mensaje", std::string(libre - 2, 'm')}, {"url", "/"}}, true},
      {"un_byte_de_mas", {{"titulo", "T"}, {"mensaje", std::string(libre - 1, 'm')}, {"url", "/"}}, false},
      {"titulo_largo", {{"titulo", std::string(libre, 't')}, {"mensaje", "M"}, {"url", ""}}, false},
      // Bytes of UTF-8, not code points: "é" takes two.
      {"en_bytes", {{"titulo", "T"}, {"mensaje", "\u00e9" + std::string(libre - 3, 'm')}, {"url", "/"}}, false},
      // Each text as markup carries it: "&" takes five bytes, a quotation mark one.
      {"escapes_que_caben", {{"titulo", "T"}, {"mensaje", std::string((libre - 1) / 5, '&')}, {"url", ""}}, true},
      {"escapes_de_mas", {{"titulo", "T"}, {"mensaje", std::string((libre - 1) / 5 + 1, '&')}, {"url", ""}}, false},
      {"comillas_en_el_texto", {{"titulo", "T"}, {"mensaje", std::string(libre - 1, '"')}, {"url", ""}}, true},
      // The address the click handler holds takes its share, as an attribute value, where a
      // quotation mark takes six bytes.
      {"direccion_larga", {{"titulo", "T"}, {"mensaje", "M"}, {"url", std::string(libre - 1, 'u')}}, false},
      {"comillas_en_la_direccion", {{"titulo", "T"}, {"mensaje", "M"}, {"url", std::string(libre / 2, '"')}}, false},
      {"sin_direccion_cuenta_la_propia",
       {{"titulo", "T"}, {"mensaje", std::string(libre - sin_direccion, 'm')}, {"url", nullptr}}, false},
      {"cuarenta_mib", {{"titulo", "t"}, {"mensaje", std::string(40u << 20, 'n')}, {"url", nullptr}}, false},
  };

  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    notificador.pasos.clear();
    notificador.mostradas.clear();
    RespuestaComando r = notificar(c.argumentos);
    // A case that fits runs every step; a refused one must not start any.
    if (c.cabe) {
      EXPECT_TRUE(r.ok) << r.error;
      EXPECT_EQ(notificador.pasos, PASOS_COMPLETOS);
      continue;
    }
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, DEMASIADO);
    EXPECT_TRUE(notificador.pasos.empty());
    EXPECT_TRUE(notificador.mostradas.empty());
  }
}

TEST(DescripcionError, MensajeYCodigoOSoloElCodigo) {
  // With a message, the code follows in parentheses as 0x and eight upper-case hex digits. With an
  // empty message, only the zero-padded code is given.
  EXPECT_EQ(plataforma::descripcion_error("Element not found.", 0x80070490u), "Element not found. (0x80070490)");
  EXPECT_EQ(plataforma::descripcion_error("", 0x5u), "0x00000005");
}

}  // namespace
