// The HTTPS client against loopback servers with the test build's own root.
#include "red/http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "proxy_registro.h"
#include "rutas_http.h"
#include "servidor_http.h"
#include "servidor_https.h"

namespace {

using namespace std::chrono_literals;
using base::Resultado;
using morvela::pruebas::Certificado;
using morvela::pruebas::ServidorHttp;
using morvela::pruebas::ServidorHttps;
using red::Cliente;
using red::OpcionesCliente;
using red::Respuesta;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr const char* VARIABLES_PROXY[] = {"HTTP_PROXY",  "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY",
                                           "all_proxy",   "NO_PROXY",   "no_proxy",    "MORVELA_PROXY"};

void limpiar_proxies() {
  for (const char* nombre : VARIABLES_PROXY) ::unsetenv(nombre);
}

Cliente cliente(std::chrono::milliseconds tiempo = 10s, std::optional<std::string> agente = std::nullopt) {
  auto creado = Cliente::crear(OpcionesCliente{tiempo, std::move(agente)});
  if (!creado) throw std::runtime_error(creado.error());
  return std::move(creado).valor();
}

Resultado<Respuesta> pedir(const std::string& url, std::chrono::milliseconds tiempo = 10s) {
  const Cliente c = cliente(tiempo);
  return c.enviar(c.get(url));
}

class ClienteHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    limpiar_proxies();
    morvela::pruebas::anadir_rutas_de_estado(servidor.rutas());
    // Headers and a first chunk at once, then nothing for as long as the test lasts.
    servidor.rutas().Get("/cuerpo-lento", [this](const httplib::Request&, httplib::Response& respuesta) {
      respuesta.set_content_provider(1 << 20, "text/plain", [this](size_t, size_t, httplib::DataSink& sumidero) {
        sumidero.write("primero", 7);
        std::unique_lock bloqueo(mutex_parar);
        cambio_parar.wait(bloqueo, [this] { return parar; });
        return false;
      });
    });
    ASSERT_NE(servidor.escuchar(), 0);
  }
  void TearDown() override {
    {
      std::lock_guard bloqueo(mutex_parar);
      parar = true;
    }
    cambio_parar.notify_all();
    limpiar_proxies();
  }

  std::mutex mutex_parar;
  std::condition_variable cambio_parar;
  bool parar = false;
  ServidorHttps servidor;
};

TEST_F(ClienteHttp, AnswersAtTheStatusAndNamesErrorStatuses) {
  struct Caso {
    std::string ruta;
    int estado;
    std::string texto;  // with {url} for the address
  };
  const std::vector<Caso> casos = {
      {"/estado/200", 200, ""},
      {"/estado/302", 302, ""},  // a 3xx without a Location is an answer of its own
      {"/estado/404", 404, "HTTP status client error (404 Not Found) for url ({url})"},
      {"/estado/503", 503, "HTTP status server error (503 Service Unavailable) for url ({url})"},
      {"/estado/599", 599, "HTTP status server error (599) for url ({url})"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.ruta);
    auto respuesta = pedir(servidor.url(caso.ruta));
    ASSERT_TRUE(respuesta) << respuesta.error();
    EXPECT_EQ(respuesta.valor().estado(), caso.estado);
    std::string texto = caso.texto;
    if (auto i = texto.find("{url}"); i != std::string::npos) texto.replace(i, 5, servidor.url(caso.ruta));
    EXPECT_EQ(respuesta.valor().texto_error_estado(), texto);
  }
}

TEST_F(ClienteHttp, ReadsTheWholeBodyOnce) {
  auto respuesta = pedir(servidor.url("/estado/200"));
  ASSERT_TRUE(respuesta) << respuesta.error();
  auto cuerpo = respuesta.valor().leer_cuerpo();
  ASSERT_TRUE(cuerpo) << cuerpo.error();
  EXPECT_EQ(cuerpo.valor().texto(), "cuerpo");
  EXPECT_FALSE(respuesta.valor().leer_cuerpo());
}

// A body is held once: in exactly the room its Content-Length announced, or, without one, in
// room that grew a little at a time rather than doubling.
TEST_F(ClienteHttp, HoldsTheBodyOnceWithOrWithoutItsLength) {
  const std::size_t total = std::size_t{3} << 20;
  const std::string datos(total, 'x');
  servidor.rutas().Get("/con-longitud", [&datos](const httplib::Request&, httplib::Response& respuesta) {
    respuesta.set_content(datos, "application/octet-stream");
  });
  servidor.rutas().Get("/troceado", [&datos](const httplib::Request&, httplib::Response& respuesta) {
    respuesta.set_chunked_content_provider("application/octet-stream", [&datos](size_t desde, httplib::DataSink& s) {
      const std::size_t n = std::min<std::size_t>(100000, datos.size() - desde);
      s.write(datos.data() + desde, n);
      if (desde + n == datos.size()) s.done();
      return true;
    });
  });
  const auto pagina = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  for (const char* ruta : {"/con-longitud", "/troceado"}) {
    SCOPED_TRACE(ruta);
    auto respuesta = pedir(servidor.url(ruta));
    ASSERT_TRUE(respuesta) << respuesta.error();
    auto cuerpo = respuesta.valor().leer_cuerpo();
    ASSERT_TRUE(cuerpo) << cuerpo.error();
    EXPECT_TRUE(cuerpo.valor().texto() == datos);
    if (std::string(ruta) == "/con-longitud") {
      EXPECT_EQ(cuerpo.valor().capacidad(), (total + pagina - 1) / pagina * pagina);
    } else {
      EXPECT_LT(cuerpo.valor().capacidad(), total + total / 8 + pagina);
    }
  }
}

TEST_F(ClienteHttp, SendsAcceptAndTheUserAgentOnlyWhenSet) {
  const Cliente sin_agente = cliente();
  auto peticion = sin_agente.get(servidor.url("/estado/204"));
  peticion.cabeceras.emplace_back("X-Prueba", "uno");
  ASSERT_TRUE(sin_agente.enviar(peticion));
  const Cliente con_agente = cliente(10s, "MorvelaLite-Windows/1.0.0");
  ASSERT_TRUE(con_agente.enviar(con_agente.get(servidor.url("/estado/204"))));

  const auto vistas = servidor.peticiones();
  ASSERT_EQ(vistas.size(), 2u);
  EXPECT_EQ(vistas[0].metodo, "GET");
  EXPECT_EQ(vistas[0].cabecera("Accept"), "*/*");
  EXPECT_FALSE(vistas[0].tiene("User-Agent"));
  EXPECT_EQ(vistas[0].cabecera("X-Prueba"), "uno");
  EXPECT_EQ(vistas[1].cabecera("Accept"), "*/*");
  EXPECT_EQ(vistas[1].cabecera("User-Agent"), "MorvelaLite-Windows/1.0.0");
}

TEST_F(ClienteHttp, FollowsTenRedirectsInARowButNotEleven) {
  auto diez = pedir(servidor.url("/redir/10"));
  ASSERT_TRUE(diez) << diez.error();
  EXPECT_EQ(diez.valor().estado(), 200);
  EXPECT_EQ(diez.valor().url_final(), servidor.url("/redir/0"));

  auto once = pedir(servidor.url("/redir/11"));
  ASSERT_FALSE(once);
  EXPECT_EQ(once.error(), "error following redirect for url (" + servidor.url("/redir/1") +
                              "): too many redirects (more than 10)");
}

// A client for https alone refuses a plain-http address, at the start or behind a redirect, and
// asks nothing there; a client with the defaults (the probe's) still follows such a redirect.
TEST_F(ClienteHttp, AnHttpsOnlyClientNeverLeavesHttps) {
  ServidorHttp plano("plano");
  const std::string destino = plano.url("/x");
  servidor.rutas().Get("/a-http", [destino](const httplib::Request&, httplib::Response& respuesta) {
    respuesta.set_redirect(destino, 302);
  });
  const Cliente solo_https = [] {
    auto creado = Cliente::crear(OpcionesCliente{10s, std::nullopt, red::Esquemas::SoloHttps});
    if (!creado) throw std::runtime_error(creado.error());
    return std::move(creado).valor();
  }();

  auto redirigida = solo_https.enviar(solo_https.get(servidor.url("/a-http")));
  ASSERT_FALSE(redirigida);
  EXPECT_EQ(redirigida.error(), "error following redirect for url (" + servidor.url("/a-http") +
                                    "): redirect to a non-https address refused (" + destino + ")");
  auto directa = solo_https.enviar(solo_https.get(destino));
  ASSERT_FALSE(directa);
  EXPECT_EQ(directa.error(), "builder error: unsupported URL scheme (http) for url (" + destino + ")");
  auto por_https = solo_https.enviar(solo_https.get(servidor.url("/redir/2")));
  ASSERT_TRUE(por_https) << por_https.error();
  EXPECT_EQ(por_https.valor().estado(), 200);
  EXPECT_EQ(plano.peticiones(), 0);

  auto por_defecto = pedir(servidor.url("/a-http"));
  ASSERT_TRUE(por_defecto) << por_defecto.error();
  EXPECT_EQ(por_defecto.valor().url_final(), destino);
  EXPECT_EQ(plano.peticiones(), 1);
}

TEST_F(ClienteHttp, RefusesBadRequestsBeforeSending) {
  struct Caso {
    std::string url;
    std::vector<std::pair<std::string, std::string>> cabeceras;
    std::string error;
  };
  // libcurl takes an address as C text, which ends at a NUL: what stands before it would be
  // asked, and whatever a caller checked after it never.
  const std::string con_nul = servidor.url("") + std::string("\0@127.0.0.2/estado/200", 22);
  const std::vector<Caso> casos = {
      {"health", {}, "builder error: invalid URL (health)"},
      {con_nul, {}, "builder error: invalid URL (" + con_nul + ")"},
      {"ftp://127.0.0.1/x", {}, "builder error: unsupported URL scheme (ftp) for url (ftp://127.0.0.1/x)"},
      {servidor.url("/estado/200"), {{"X-A", "uno\r\nX-B: dos"}}, "builder error: invalid value for header X-A"},
      {servidor.url("/estado/200"), {{"X A", "uno"}}, "builder error: invalid header name (X A)"},
  };
  const Cliente c = cliente();
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.url);
    auto peticion = c.get(caso.url);
    peticion.cabeceras = caso.cabeceras;
    auto respuesta = c.enviar(peticion);
    ASSERT_FALSE(respuesta);
    EXPECT_EQ(respuesta.error(), caso.error);
  }
  EXPECT_THAT(servidor.peticiones(), IsEmpty());

  EXPECT_FALSE(Cliente::crear(OpcionesCliente{0ms, std::nullopt}));
  EXPECT_FALSE(Cliente::crear(OpcionesCliente{1s, "agente\r\nX-Otra: 1"}));
}

TEST_F(ClienteHttp, ConnectionFailuresAreErrorTexts) {
  struct Caso {
    std::string nombre;
    std::string url;
    std::chrono::milliseconds tiempo;
    std::string causa;
  };
  morvela::pruebas::ServidorMudo mudo;
  ServidorHttps ajeno(Certificado::DeOtraRaiz);
  ASSERT_NE(ajeno.escuchar(), 0);
  const std::vector<Caso> casos = {
      {"silent server", mudo.url("/health"), 300ms, "operation timed out after 300 ms"},
      {"refused port", "https://127.0.0.1:" + std::to_string(morvela::pruebas::puerto_cerrado()) + "/health", 120s,
       "could not connect to the server"},
      {"untrusted root", ajeno.url("/health"), 120s, "the server's certificate is not issued by a trusted root"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    const auto inicio = std::chrono::steady_clock::now();
    auto respuesta = pedir(caso.url, caso.tiempo);
    // Generous bounds: the short deadline is kept, and a refusal does not wait for the long one.
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 30s);
    ASSERT_FALSE(respuesta);
    EXPECT_EQ(respuesta.error(), "error sending request for url (" + caso.url + "): " + caso.causa);
  }
  EXPECT_THAT(ajeno.peticiones(), IsEmpty());
}

// Each way a server's certificate fails has words of its own, so that a log tells an unknown root
// from a clock or a name that is wrong.
struct CasoCertificado {
  const char* nombre;
  Certificado certificado;
  std::string causa;
};

void PrintTo(const CasoCertificado& caso, std::ostream* salida) { *salida << caso.nombre; }

class CertificadoRechazado : public ::testing::TestWithParam<CasoCertificado> {};

TEST_P(CertificadoRechazado, ConSuPropioTexto) {
  limpiar_proxies();
  ServidorHttps servidor(GetParam().certificado);
  ASSERT_NE(servidor.escuchar(), 0);
  auto respuesta = pedir(servidor.url("/health"));
  ASSERT_FALSE(respuesta);
  EXPECT_EQ(respuesta.error(), "error sending request for url (" + servidor.url("/health") + "): " + GetParam().causa);
  EXPECT_THAT(servidor.peticiones(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Casos, CertificadoRechazado,
    ::testing::Values(
        CasoCertificado{"raiz_desconocida", Certificado::DeOtraRaiz,
                        "the server's certificate is not issued by a trusted root"},
        CasoCertificado{"caducado", Certificado::Caducado, "the server's certificate has expired or is not valid yet"},
        CasoCertificado{"aun_no_valido", Certificado::AunNoValido,
                        "the server's certificate has expired or is not valid yet"},
        CasoCertificado{"de_otro_host", Certificado::DeOtroHost, "the server's certificate is for another host"}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST_F(ClienteHttp, TheDeadlineAlsoCoversTheBody) {
  // Long enough for the headers to arrive on a loaded machine; the body never ends.
  auto respuesta = pedir(servidor.url("/cuerpo-lento"), 3s);
  ASSERT_TRUE(respuesta) << respuesta.error();
  EXPECT_EQ(respuesta.valor().estado(), 200);
  const auto inicio = std::chrono::steady_clock::now();
  auto cuerpo = respuesta.valor().leer_cuerpo();
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 30s);
  ASSERT_FALSE(cuerpo);
  EXPECT_EQ(cuerpo.error(), "error reading response body for url (" + servidor.url("/cuerpo-lento") +
                                "): operation timed out after 3000 ms");
}

// Proxies come from the standard variables in either case, each for its own scheme, and from
// nothing else.
TEST_F(ClienteHttp, TakesTheProxyFromTheStandardVariablesOnly) {
  enum class Destino { Https, Http };
  struct Caso {
    std::string nombre;
    std::vector<std::pair<std::string, std::string>> variables;  // "{proxy}" stands for the proxy
    Destino destino;
    bool por_el_proxy;
  };
  const std::vector<Caso> casos = {
      {"HTTPS_PROXY", {{"HTTPS_PROXY", "{proxy}"}}, Destino::Https, true},
      {"https_proxy", {{"https_proxy", "{proxy}"}}, Destino::Https, true},
      {"ALL_PROXY", {{"ALL_PROXY", "{proxy}"}}, Destino::Https, true},
      {"all_proxy", {{"all_proxy", "{proxy}"}}, Destino::Https, true},
      {"HTTP_PROXY for http", {{"HTTP_PROXY", "{proxy}"}}, Destino::Http, true},
      {"http_proxy for http", {{"http_proxy", "{proxy}"}}, Destino::Http, true},
      {"HTTP_PROXY is not for https", {{"HTTP_PROXY", "{proxy}"}}, Destino::Https, false},
      {"MORVELA_PROXY is ignored", {{"MORVELA_PROXY", "{proxy}"}}, Destino::Https, false},
      {"NO_PROXY", {{"HTTPS_PROXY", "{proxy}"}, {"NO_PROXY", "127.0.0.1"}}, Destino::Https, false},
      {"no_proxy", {{"https_proxy", "{proxy}"}, {"no_proxy", "127.0.0.1"}}, Destino::Https, false},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    limpiar_proxies();
    morvela::pruebas::ProxyRegistro proxy;
    for (const auto& [nombre, valor] : caso.variables)
      ::setenv(nombre.c_str(), valor == "{proxy}" ? proxy.url().c_str() : valor.c_str(), 1);
    // Nothing listens at the http address: only the proxy can answer it (with 204).
    const std::string url = caso.destino == Destino::Https ? servidor.url("/estado/204")
                                                           : "http://127.0.0.1:9/estado/204";
    auto respuesta = pedir(url);
    if (!caso.por_el_proxy && caso.destino == Destino::Http) {
      EXPECT_FALSE(respuesta);
    } else {
      ASSERT_TRUE(respuesta) << respuesta.error();
      EXPECT_EQ(respuesta.valor().estado(), 204);
    }
    const auto vistas = proxy.vistas();
    if (!caso.por_el_proxy) {
      EXPECT_THAT(vistas, IsEmpty());
    } else {
      ASSERT_EQ(vistas.size(), 1u);
      const std::string esperada = caso.destino == Destino::Https
                                       ? "CONNECT 127.0.0.1:" + std::to_string(servidor.puerto()) + " "
                                       : "GET " + url + " ";
      EXPECT_THAT(vistas[0], StartsWith(esperada));
    }
  }
}

}  // namespace
