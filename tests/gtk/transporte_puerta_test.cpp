// The command transport's gate and body reader against what any frame can send: names the table
// does not know, callers it refuses, requests that are no page's call, bodies past the cap, and
// bodies long enough that the reader works in pieces of a mebibyte.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>

#include "main/permisos.h"
#include "nucleo/configuracion.h"
#include "privado/transporte.h"

namespace plataforma::gtk::detalle {
namespace {

using Tipo = DecisionPuerta::Tipo;

// APP is a long-lived copy of the app origin, so the c_str() pointers stored in the cases below
// stay valid for every test of the suite.
const std::string APP(morvela::APP_ORIGEN);

// One request as the gate sees it: method, Origin header, path after the host, the label of the
// view's window (nullopt when the view has none), the view's URI, and the decision and answer text
// expected.
struct CasoPuerta {
  const char* nombre;
  const char* metodo;
  const char* origen;  // nullptr: no Origin header
  std::string ruta;
  std::optional<std::string> ventana;
  std::string uri_vista;
  Tipo tipo;
  std::string texto;  // what the page is answered; empty for an admitted call
};

// gtest finds this by argument lookup and prints only the case name, so a failure does not dump
// the whole case, mebibyte-long URI included.
void PrintTo(const CasoPuerta& c, std::ostream* os) { *os << c.nombre; }

class Puerta : public testing::TestWithParam<CasoPuerta> {};

// The full URI is the fixed scheme and host plus the path, and the path is also passed apart; no
// body stream is given, so every decision here rests on method, origin, path, window and view URI
// alone.
TEST_P(Puerta, DecideSinLeerElCuerpo) {
  // Built once, on first use, and shared by every case.
  static const acl::Tabla tabla = morvela::tabla_permisos();
  const CasoPuerta& c = GetParam();
  const DecisionPuerta d =
      decidir_puerta(tabla, c.metodo, c.origen, "morvela-comando://cascaron" + c.ruta, c.ruta, c.ventana, c.uri_vista);
  // ASSERT rather than EXPECT: when the kind differs, the text and name checks below would only
  // add noise.
  ASSERT_EQ(d.tipo, c.tipo);
  EXPECT_EQ(d.texto, c.texto);
  // An admitted call is named by its path without the leading slash, "/version" giving "version",
  // and its caller is the window the case gave, "main".
  if (c.tipo == Tipo::Admitida) {
    EXPECT_EQ(d.nombre, c.ruta.substr(1));
    EXPECT_EQ(d.llamante.ventana, "main");
  }
}

// The rows show that the app origin and the local one differ for ir_a_app, that names, methods and
// paths are compared as written ("/Version", "post"), and that a missing Origin or a method other
// than POST closes the request before any name is looked up, while the other refusals name the
// command.
INSTANTIATE_TEST_SUITE_P(
    Peticiones, Puerta,
    testing::Values(
        CasoPuerta{"app_version", "POST", APP.c_str(), "/version", "main", APP + "/a?b#c", Tipo::Admitida, ""},
        CasoPuerta{"local_ir_a_app", "POST", "morvela://app.morvela.invalid", "/ir_a_app", "main",
                   "morvela://app.morvela.invalid/index.html", Tipo::Admitida, ""},
        CasoPuerta{"app_ir_a_app", "POST", APP.c_str(), "/ir_a_app", "main", APP + "/", Tipo::Rechazada,
                   "Command ir_a_app not allowed by ACL"},
        // A frame of another origin: a name the table knows is refused, one it does not know is
        // not found; neither is read.
        CasoPuerta{"marco_ajeno_nombre_conocido", "POST", "https://otro.example", "/version", "main", APP + "/",
                   Tipo::Rechazada, "Command version not allowed by ACL"},
        CasoPuerta{"marco_ajeno_nombre_desconocido", "POST", "https://otro.example", "/zzz", "main", APP + "/",
                   Tipo::Rechazada, "Command zzz not found"},
        CasoPuerta{"marco_aislado", "POST", "null", "/registrar", "main", APP + "/", Tipo::Rechazada,
                   "Command registrar not allowed by ACL"},
        CasoPuerta{"marco_aislado_desconocido", "POST", "null", "/zzz", "main", APP + "/", Tipo::Rechazada,
                   "Command zzz not found"},
        CasoPuerta{"app_otra_grafia", "POST", APP.c_str(), "/Version", "main", APP + "/", Tipo::Rechazada,
                   "Command Version not found"},
        CasoPuerta{"vista_sin_ventana", "POST", APP.c_str(), "/version", std::nullopt, "", Tipo::Rechazada,
                   "Command version not allowed by ACL"},
        CasoPuerta{"otra_ventana", "POST", APP.c_str(), "/version", "otra", APP + "/", Tipo::Rechazada,
                   "Command version not allowed by ACL"},
        CasoPuerta{"nombre_ilegible", "POST", "https://otro.example", "/%FF", "main", APP + "/", Tipo::Rechazada,
                   "invalid command name in morvela-comando://cascaron/%FF"},
        CasoPuerta{"sin_origen", "POST", nullptr, "/version", "main", APP + "/", Tipo::Cerrada,
                   "command requests must come from a page"},
        CasoPuerta{"get", "GET", APP.c_str(), "/version", "main", APP + "/", Tipo::Cerrada,
                   "command requests must use POST"},
        CasoPuerta{"metodo_en_minusculas", "post", APP.c_str(), "/version", "main", APP + "/", Tipo::Cerrada,
                   "command requests must use POST"},
        CasoPuerta{"direccion_larga", "POST", APP.c_str(), "/version", "main",
                   APP + "/#" + std::string(1024 * 1024, 'x'), Tipo::Admitida, ""}),
    [](const testing::TestParamInfo<CasoPuerta>& info) { return std::string(info.param.nombre); });

// A body in a memory stream, as the engine hands one over.
struct Flujo {
  // The bytes are duplicated with g_memdup2 and handed to the stream together with g_free, so the
  // stream owns its copy and the caller's string may go away first.
  explicit Flujo(const std::string& texto)
      : flujo(g_memory_input_stream_new_from_data(g_memdup2(texto.data(), texto.size()),
                                                  static_cast<gssize>(texto.size()), g_free)) {}
  // Copying is deleted so that no two objects unref the same stream.
  ~Flujo() { g_object_unref(flujo); }
  Flujo(const Flujo&) = delete;
  Flujo& operator=(const Flujo&) = delete;

  // How far the reader got into the stream.
  goffset leido() const { return g_seekable_tell(G_SEEKABLE(flujo)); }

  GInputStream* flujo;
};

// Letters follow i*7 mod 26, shifted by one every 4096 bytes: i=4096 gives 'v' where the plain
// pattern gives 'u'. Without the shift, bytes misplaced by any multiple of 26 would still compare
// equal.
std::string cuerpo_de(std::size_t largo) {
  std::string texto(largo, '\0');
  for (std::size_t i = 0; i < largo; ++i) texto[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return texto;
}

// The sizes at which the reader's pieces grow, up to pieces of a mebibyte of their own memory.
TEST(LeerCuerpo, DevuelveElCuerpoEntero) {
  // Each size is tested exactly and one byte past it, from the empty body to over 5 MiB, so a slip
  // at any piece boundary changes the result.
  for (std::size_t largo : {std::size_t{0}, std::size_t{1}, std::size_t{16 * 1024}, std::size_t{16 * 1024 + 1},
                            std::size_t{1024 * 1024}, std::size_t{2 * 1024 * 1024 - 16 * 1024},
                            std::size_t{2 * 1024 * 1024 - 16 * 1024 + 1}, std::size_t{5 * 1024 * 1024 + 7}}) {
    SCOPED_TRACE(largo);
    const std::string texto = cuerpo_de(largo);
    Flujo flujo(texto);
    auto leido = leer_cuerpo(flujo.flujo, "guardar_archivo", TOPE_CUERPO);
    ASSERT_TRUE(leido) << leido.error();
    // EXPECT_TRUE over == rather than EXPECT_EQ, so that a failure does not print strings several
    // mebibytes long.
    EXPECT_TRUE(leido.valor() == texto);
  }
}

// The cap is inclusive: a body of exactly the cap is read, one byte more is refused.
TEST(LeerCuerpo, ElTopeSeRespetaSinLeerElResto) {
  struct Caso {
    std::size_t largo, tope;
    bool leido;
  } casos[] = {
      {1000, 1000, true},
      {1001, 1000, false},
      {16 * 1024, 16 * 1024, true},
      {16 * 1024 + 1, 16 * 1024, false},
      {3 * 1024 * 1024, 3 * 1024 * 1024, true},
      {3 * 1024 * 1024 + 1, 3 * 1024 * 1024, false},
      {24 * 1024 * 1024, 1024 * 1024 + 5, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::to_string(c.largo) + " / " + std::to_string(c.tope));
    Flujo flujo(std::string(c.largo, '['));
    auto leido = leer_cuerpo(flujo.flujo, "version", c.tope);
    ASSERT_EQ(leido.ok(), c.leido);
    if (c.leido) {
      EXPECT_EQ(leido.valor().size(), c.largo);
    } else {
      EXPECT_EQ(leido.error(),
                "invalid args for command `version`: the body is larger than " + std::to_string(c.tope) + " bytes");
      // The reader has taken exactly one byte past the cap, enough to know the body is larger; in
      // the last row it stopped at 1048582 of 25165824 bytes.
      EXPECT_EQ(flujo.leido(), static_cast<goffset>(c.tope + 1));
    }
  }
}

TEST(LeerCuerpo, UnFlujoQueFallaEsUnArgumentoInvalido) {
  Flujo flujo("{}");
  // Closing the stream first makes the reader's first read fail.
  g_input_stream_close(flujo.flujo, nullptr, nullptr);
  auto leido = leer_cuerpo(flujo.flujo, "registrar", TOPE_CUERPO);
  ASSERT_FALSE(leido);
  // Only the prefix is checked; the rest of the text comes from the failed read and is not pinned.
  EXPECT_EQ(leido.error().rfind("invalid args for command `registrar`: the body could not be read: ", 0), 0u)
      << leido.error();
}

}  // namespace
}  // namespace plataforma::gtk::detalle
