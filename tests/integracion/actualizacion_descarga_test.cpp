// The installer download and the reuse of a verified installer, against a loopback HTTPS server on
// the download site's test host.

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>

#include "actualizacion_apoyo.h"

namespace {

using namespace morvela::pruebas::actualizacion;
using namespace std::string_literals;

// What the download writes ends the user's own, owner-only with execute and under one name.
void es_del_usuario_y_solo_suyo(const fs::path& ruta) {
  struct stat datos {};
  ASSERT_EQ(::lstat(ruta.c_str(), &datos), 0);
  EXPECT_TRUE(S_ISREG(datos.st_mode));
  EXPECT_EQ(datos.st_uid, ::geteuid());
  EXPECT_EQ(datos.st_mode & 07777, 0700u);
  EXPECT_EQ(datos.st_nlink, 1u);
}


class DescargarInstalador : public ::testing::Test {
 protected:
  void servir(const std::string& cuerpo) {
    servidor.rutas().Get("/instalador.exe", [cuerpo](const httplib::Request&, httplib::Response& respuesta) {
      respuesta.set_content(cuerpo, "application/octet-stream");
    });
  }

  // An address given as a path alone is on this test's server, started now that its routes are in.
  base::Resultado<fs::path> descargar(std::chrono::milliseconds plazo = PLAZO) {
    if (servidor.puerto() == 0 && iniciar(servidor) == 0) return base::fallo("cannot listen on 127.0.0.2");
    if (manifiesto.url.starts_with("/")) manifiesto.url = servidor.url(manifiesto.url);
    return morvela::descargar_instalador(manifiesto, carpeta, plazo);
  }

  falso::CarpetaTemporal temporal;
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
  escribir(parcial, std::string(CUERPO.size() * 2, 'x'),
           fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  const auto ruta = descargar();
  ASSERT_TRUE(ruta.ok()) << ruta.error();
  EXPECT_EQ(ruta.valor(), instalador);
  EXPECT_EQ(falso::leer_archivo(instalador), CUERPO);
  es_del_usuario_y_solo_suyo(instalador);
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
  for (std::size_t i = 0; i < mixto.size(); i += 2) mixto[i] = static_cast<char>(std::toupper(mixto[i]));
  std::string mayusculas = DIGESTO_CUERPO;
  for (char& c : mayusculas) c = static_cast<char>(std::toupper(c));
  for (const std::string& digesto : {DIGESTO_CUERPO, mayusculas, mixto}) {
    manifiesto.sha256 = digesto;
    const auto ruta = descargar();
    ASSERT_TRUE(ruta.ok()) << ruta.error();
    EXPECT_EQ(ruta.valor(), instalador);
  }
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
  fs::create_symlink(ajeno, instalador);
  servir(CUERPO);
  const auto ruta = descargar();
  ASSERT_TRUE(ruta.ok()) << ruta.error();
  EXPECT_EQ(servidor.peticiones().size(), 1u);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(instalador)));
  EXPECT_TRUE(falso::leer_archivo(instalador) == CUERPO);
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
  servir(CUERPO + "!");
  const auto ruta = descargar();
  ASSERT_FALSE(ruta.ok());
  EXPECT_EQ(ruta.error(), "El instalador descargado no coincide con el publicado (SHA-256); no se instala.");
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
  manifiesto.sha256 = morvela::texto_hex(base::sha256(malvado));
  const auto ruta = descargar();
  ASSERT_FALSE(ruta.ok());
  EXPECT_EQ(ruta.error(), "No se pudo descargar la actualización: " + redireccion_rechazada(manifiesto.url, destino));
  EXPECT_EQ(plano.peticiones(), 0);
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
  escribir(ajeno, "ajeno", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const fs::path inexistente = temporal.ruta() / "no-existe";
  switch (GetParam().plantado) {
    case Plantado::EnlaceDuro:
      fs::create_hard_link(ajeno, parcial);
      break;
    case Plantado::EnlaceSimbolico:
      fs::create_symlink(ajeno, parcial);
      break;
    case Plantado::EnlaceSimbolicoRoto:
      fs::create_symlink(inexistente, parcial);
      break;
  }
  const auto ruta = descargar();
  ASSERT_TRUE(ruta.ok()) << ruta.error();
  EXPECT_EQ(falso::leer_archivo(instalador), CUERPO);
  EXPECT_EQ(permisos(instalador), 0700u);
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
  ASSERT_EQ(fin_del_envio.wait_for(60s), std::future_status::ready);
  EXPECT_FALSE(fin_del_envio.get());
}

TEST_F(DescargarInstalador, UnCuerpoCortadoOLentoSeInterrumpe) {
  servidor.rutas().Get("/cortado.exe", [](const httplib::Request&, httplib::Response& respuesta) {
    respuesta.set_content_provider(CUERPO.size(), "application/octet-stream",
                                   [](std::size_t, std::size_t, httplib::DataSink& sumidero) {
                                     sumidero.write(CUERPO.data(), 1000);
                                     return false;
                                   });
  });
  servidor.rutas().Get("/lento.exe", [this](const httplib::Request&, httplib::Response& respuesta) {
    respuesta.set_chunked_content_provider("application/octet-stream",
                                           [this](std::size_t, httplib::DataSink& sumidero) {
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
  fs::create_directories(instalador / "ocupado");
  const auto ruta = descargar();
  ASSERT_FALSE(ruta.ok());
  EXPECT_EQ(ruta.error(), std::make_error_code(std::errc::is_a_directory).message());
  EXPECT_EQ(falso::leer_archivo(parcial), CUERPO);
  EXPECT_EQ(permisos(parcial), 0700u);
}

TEST_F(DescargarInstalador, UnaCarpetaQueNoSePuedeCrear) {
  fs::create_directories(carpeta.parent_path().parent_path());
  escribir(carpeta.parent_path(), "un archivo");
  const auto ruta = descargar();
  ASSERT_FALSE(ruta.ok());
  EXPECT_EQ(ruta.error(),
            "No se pudo crear " + carpeta.string() + ": " + std::make_error_code(std::errc::not_a_directory).message());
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
  EXPECT_TRUE(nombres_en(carpeta).empty());
}

TEST_F(DescargarInstalador, SinCarpetaUsaLaDeActualizacionesDelProducto) {
  const falso::VariableEntorno local("LOCALAPPDATA", temporal.ruta().string());
  const fs::path esperado = temporal.ruta() / "Olvex Software" / "Morvela Lite" / "actualizaciones" /
                            ("MorvelaLite_Setup_" + VERSION + ".exe");
  fs::create_directories(esperado.parent_path());
  escribir(esperado, CUERPO);
  const auto ruta = morvela::descargar_instalador(manifiesto);
  ASSERT_TRUE(ruta.ok()) << ruta.error();
  EXPECT_EQ(ruta.valor(), esperado);
}

class DescargarInstaladorAjeno : public DescargarInstalador, public ::testing::WithParamInterface<CasoAjeno> {};

TEST_P(DescargarInstaladorAjeno, NoSeReusaSinoQueSeDescargaYSeReemplaza) {
  if (!se_puede(GetParam().ajeno)) GTEST_SKIP() << "giving a file to another user takes root";
  fs::create_directories(carpeta);
  escribir(instalador, CUERPO, fs::perms::owner_all);
  const fs::path otro_nombre = temporal.ruta() / "otro-nombre";
  hacer_ajeno(GetParam().ajeno, instalador, otro_nombre);
  servir(CUERPO);
  const auto ruta = descargar();
  ASSERT_TRUE(ruta.ok()) << ruta.error();
  EXPECT_EQ(servidor.peticiones().size(), 1u) << "reused a file that is not only the user's";
  EXPECT_TRUE(falso::leer_archivo(instalador) == CUERPO);
  es_del_usuario_y_solo_suyo(instalador);
  // The other name keeps the file it had; the rename only put a new file under ours.
  if (fs::exists(otro_nombre)) {
    EXPECT_TRUE(falso::leer_archivo(otro_nombre) == CUERPO);
  }
}

INSTANTIATE_TEST_SUITE_P(Casos, DescargarInstaladorAjeno, CASOS_AJENOS,
                         [](const auto& info) { return std::string(info.param.nombre); });

// ---------------------------------------------------------------------------------------------

// What the address check reads is what is fetched. Another server on 127.0.0.1 serves the very
// bytes the manifest publishes, so an installer fetched from there would pass the digest and be
// offered; every case must leave it unasked.

// How a case ends: the installer fetched from the download site, the address refused by the
// check, or a request the HTTP library will not send.
enum class Fin { Descarga, Rechazo, NoSeEnvia };

struct CasoDireccion {
  const char* nombre;
  // {A} is the download site's port, {B} the other server's.
  std::string plantilla;
  Fin fin;
  // The check's answer for Rechazo; for Descarga the path the download site is asked for and
  // the Authorization header it is sent.
  std::string error_o_ruta = "";
  std::string autorizacion = "";
};

void PrintTo(const CasoDireccion& caso, std::ostream* salida) { *salida << caso.nombre; }

std::string rellenar(std::string texto, int a, int b) {
  for (const auto& [marca, puerto] : {std::pair{std::string("{A}"), a}, std::pair{std::string("{B}"), b}}) {
    for (auto i = texto.find(marca); i != std::string::npos; i = texto.find(marca))
      texto.replace(i, marca.size(), std::to_string(puerto));
  }
  return texto;
}

const std::string CONTROL = "control character in the URL";

void servir_todo(ServidorHttps& servidor) {
  servidor.rutas().Get(".*", [](const httplib::Request&, httplib::Response& respuesta) {
    respuesta.set_content(CUERPO, "application/octet-stream");
  });
}

class UnaSolaLectura : public ::testing::TestWithParam<CasoDireccion> {
 protected:
  ServidorHttps sitio;
  ServidorHttps otro;
  falso::CarpetaTemporal temporal;
  std::mutex mutex;
  std::string manifiesto;
};

TEST_P(UnaSolaLectura, ElInstaladorSaleDelHostComprobado) {
  const CasoDireccion& caso = GetParam();
  servir_todo(otro);
  ASSERT_NE(iniciar(otro, 0, "127.0.0.1"), 0);
  // The manifest names the site's own port, so the site listens before its manifest is known;
  // its route comes first, as routes are matched in the order they were added.
  sitio.rutas().Get(RUTA_MANIFIESTO, [this](const httplib::Request&, httplib::Response& respuesta) {
    std::lock_guard cerrojo(mutex);
    respuesta.set_content(manifiesto, "application/json");
  });
  servir_todo(sitio);
  ASSERT_NE(iniciar(sitio), 0);
  const std::string url = rellenar(caso.plantilla, sitio.puerto(), otro.puerto());
  {
    std::lock_guard cerrojo(mutex);
    manifiesto = nlohmann::json{{"version", VERSION}, {"url", url}, {"sha256", DIGESTO_CUERPO}}.dump();
  }

  const auto consulta = morvela::consultar_manifiesto(sitio.url(RUTA_MANIFIESTO), PLAZO);
  std::optional<base::Resultado<fs::path>> descarga;
  if (consulta.ok() && consulta.valor()) {
    EXPECT_EQ(consulta.valor()->url, url) << "the record keeps the address as written";
    descarga = morvela::descargar_instalador(*consulta.valor(), temporal.ruta(), PLAZO);
  }
  const auto ajenas = otro.peticiones();
  EXPECT_TRUE(ajenas.empty()) << "fetched " << ajenas[0].ruta << " from 127.0.0.1 with Authorization \""
                              << ajenas[0].cabecera("Authorization") << "\"";
  const auto vistas = sitio.peticiones();
  switch (caso.fin) {
    case Fin::Rechazo:
      ASSERT_FALSE(consulta.ok()) << "offered " << url;
      EXPECT_EQ(consulta.error(), caso.error_o_ruta);
      break;
    case Fin::Descarga:
      ASSERT_TRUE(consulta.ok()) << consulta.error();
      ASSERT_TRUE(descarga.has_value());
      EXPECT_TRUE(descarga->ok()) << descarga->error();
      ASSERT_EQ(vistas.size(), 2u) << "the installer was not fetched from the download site";
      EXPECT_EQ(vistas[1].ruta, rellenar(caso.error_o_ruta, sitio.puerto(), otro.puerto()));
      EXPECT_EQ(vistas[1].cabecera("Authorization"), caso.autorizacion);
      break;
    case Fin::NoSeEnvia:
      ASSERT_TRUE(descarga.has_value()) << consulta.error();
      ASSERT_FALSE(descarga->ok());
      EXPECT_TRUE(empieza_por(descarga->error(), "No se pudo descargar la actualización: ")) << descarga->error();
      EXPECT_EQ(vistas.size(), 1u);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Casos, UnaSolaLectura,
    ::testing::Values(
        // A backslash ends the authority of an https address for the URL parser, not for libcurl.
        CasoDireccion{"barra_invertida", "https://127.0.0.2:{A}\\@127.0.0.1:{B}/descargas/windows/x.exe", Fin::Descarga,
                      "/@127.0.0.1:{B}/descargas/windows/x.exe"},
        // JSON's \u0000: the parser escapes it inside the password, C text ends at it.
        CasoDireccion{"nul", "https://127.0.0.1:{B}\0@127.0.0.2:{A}/x.exe"s, Fin::Rechazo, CONTROL},
        // Read alike by both; libcurl will not send a password that holds a NUL.
        CasoDireccion{"nul_escapado", "https://127.0.0.1:{B}%00@127.0.0.2:{A}/x.exe", Fin::NoSeEnvia},
        CasoDireccion{"tab_dentro", "https://127.0.0.2:{A}/x\t.exe", Fin::Rechazo, CONTROL},
        CasoDireccion{"salto_dentro", "https://127.0.0.2:{A}/x\n.exe", Fin::Rechazo, CONTROL},
        // Credentials before the download site's host go to that host alone.
        CasoDireccion{"credenciales", "https://usuario:clave@127.0.0.2:{A}/x.exe", Fin::Descarga, "/x.exe",
                      "Basic dXN1YXJpbzpjbGF2ZQ=="}),
    [](const auto& info) { return std::string(info.param.nombre); });

// The manifest's own address gets the same single reading.
TEST(UnaSolaLecturaDelManifiesto, SeConsultaElHostDeLaDireccion) {
  ServidorHttps sitio;
  ServidorHttps otro;
  responder_texto(otro.rutas(), ".*", 200, manifiesto_json("9", "https://127.0.0.2/x.exe", DIGESTO));
  responder_texto(sitio.rutas(), ".*", 404, "");
  ASSERT_NE(iniciar(otro, 0, "127.0.0.1"), 0);
  ASSERT_NE(iniciar(sitio), 0);
  const std::string b = std::to_string(otro.puerto());
  const std::string barra = sitio.origen() + "\\@127.0.0.1:" + b + RUTA_MANIFIESTO;
  const auto respuesta = morvela::consultar_manifiesto(barra, PLAZO);
  ASSERT_FALSE(respuesta.ok());
  EXPECT_TRUE(empieza_por(respuesta.error(), "El portal de descargas respondió con error: ")) << respuesta.error();
  const auto vistas = sitio.peticiones();
  ASSERT_EQ(vistas.size(), 1u);
  EXPECT_EQ(vistas[0].ruta, "/@127.0.0.1:" + b + RUTA_MANIFIESTO);

  const std::string nul = "https://127.0.0.1:" + b + std::string(1, '\0') + "@127.0.0.2:" +
                          std::to_string(sitio.puerto()) + RUTA_MANIFIESTO;
  const auto cortada = morvela::consultar_manifiesto(nul, PLAZO);
  ASSERT_FALSE(cortada.ok());
  EXPECT_EQ(cortada.error(), "No se pudo consultar el portal de descargas: " + CONTROL);
  EXPECT_EQ(sitio.peticiones().size(), 1u);
  EXPECT_TRUE(otro.peticiones().empty());
}

}  // namespace
