// The round trip of a page command: `version` through the shell's command channel (its web process
// extension, the transport's gate and permission table and the command handler), against a bare
// echo over a custom scheme of the same engine (no check, no dispatch), each called back to back
// from one page of the web application's origin.
//
// The page's clock ticks in whole milliseconds here, too coarse for one round trip. Calls run one
// after another, so the time between two calls arriving on the native side is one full round
// trip; that interval is measured with the steady clock, for both sides alike.
//
// Prints one JSON line: {"version": [p50, p99], "eco": [p50, p99]} in microseconds.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "main/comandos.h"
#include "main/permisos.h"
#include "nucleo/configuracion.h"
#include "privado/canal.h"
#include "privado/eventos.h"
#include "respuesta_esquema.h"

namespace {

using Reloj = std::chrono::steady_clock;

std::thread::id hilo_principal;
WebKitWebView* vista_unica = nullptr;

class VentanaBanco : public plataforma::Ventana {
 public:
  explicit VentanaBanco(plataforma::Aplicacion& app) : app_(app) {}
  const std::string& etiqueta() const override { return etiqueta_; }
  plataforma::Aplicacion& aplicacion() const override { return app_; }

 protected:
  base::Resultado<void> navegar_impl(const web::Url&) override { return {}; }
  void desminimizar_impl() override {}
  void mostrar_impl() override {}
  void enfocar_impl() override {}

 private:
  plataforma::Aplicacion& app_;
  std::string etiqueta_ = "main";
};

// Just enough of an application for the command path: one window, the main loop, events.
class AplicacionBanco : public plataforma::Aplicacion {
 public:
  VentanaBanco ventana_main{*this};

  void en_hilo_principal(std::function<void()> tarea) override {
    auto* propia = new std::function<void()>(std::move(tarea));
    g_idle_add(
        [](gpointer datos) {
          auto* tarea = static_cast<std::function<void()>*>(datos);
          (*tarea)();
          delete tarea;
          return G_SOURCE_REMOVE;
        },
        propia);
  }
  bool es_hilo_principal() const override { return std::this_thread::get_id() == hilo_principal; }

 protected:
  plataforma::Ventana* ventana_impl(std::string_view etiqueta) override {
    return etiqueta == "main" ? &ventana_main : nullptr;
  }
  base::Resultado<void> crear_ventana_impl(plataforma::AtributosVentana) override {
    return base::fallo("no windows here");
  }
  void salir_impl(int codigo) override { std::exit(codigo); }
  void emitir_impl(const std::string& evento, const nlohmann::json& carga) override {
    plataforma::gtk::entregar_evento(vista_unica, evento, plataforma::gtk::CargaEvento(carga));
  }
  void emitir_a_impl(const std::string&, const std::string& evento, const nlohmann::json& carga) override {
    emitir_impl(evento, carga);
  }
  void mostrar_dialogo_impl(plataforma::Dialogo, std::function<void(bool)> respuesta) override { respuesta(false); }
};

// Round trips in microseconds by side. Only the interval between two calls of the same side
// counts: the page alternates short blocks of each, so that both meet the same load on a busy
// machine, and the interval that crosses from one block to the next is left out.
enum class Lado { Ninguno, Version, Eco };
struct Medidas {
  std::vector<double> version;
  std::vector<double> eco;
  Lado ultimo = Lado::Ninguno;
  Reloj::time_point instante;
};
Medidas medidas;
bool midiendo = false;

void llegada(Lado lado) {
  if (!midiendo) {
    return;
  }
  const auto ahora = Reloj::now();
  if (medidas.ultimo == lado) {
    auto& serie = lado == Lado::Version ? medidas.version : medidas.eco;
    serie.push_back(std::chrono::duration<double, std::micro>(ahora - medidas.instante).count());
  }
  medidas.ultimo = lado;
  medidas.instante = ahora;
}

std::string percentiles(std::vector<double> intervalos) {
  if (intervalos.empty()) {
    return "null";
  }
  std::sort(intervalos.begin(), intervalos.end());
  auto en = [&](double fraccion) { return intervalos[static_cast<std::size_t>(fraccion * (intervalos.size() - 1))]; };
  return "[" + std::to_string(en(0.50)) + ", " + std::to_string(en(0.99)) + "]";
}

void responder_eco(WebKitURISchemeRequest* peticion, const char* origen) {
  // The same work as the transport's answer: read the body, answer it as JSON with CORS.
  g_autoptr(GInputStream) cuerpo = webkit_uri_scheme_request_get_http_body(peticion);
  std::string texto;
  if (cuerpo != nullptr) {
    char trozo[64 * 1024];
    gssize leidos;
    while ((leidos = g_input_stream_read(cuerpo, trozo, sizeof trozo, nullptr, nullptr)) > 0) {
      texto.append(trozo, static_cast<std::size_t>(leidos));
    }
  }
  responder_json(peticion, texto.empty() ? "null" : texto, origen);
}

void al_pedir_eco(WebKitURISchemeRequest* peticion, gpointer) {
  const std::string ruta = webkit_uri_scheme_request_get_path(peticion);
  if (ruta == "/eco") {
    llegada(Lado::Eco);
  } else if (ruta == "/__medir") {
    medidas = {};
    midiendo = true;
  } else if (ruta == "/__fin") {
    std::cout << "{\"version\": " << percentiles(medidas.version) << ", \"eco\": " << percentiles(medidas.eco) << "}"
              << std::endl;
    std::exit(EXIT_SUCCESS);
  } else if (ruta == "/__fallo") {
    std::cerr << "the page failed\n";
    std::exit(EXIT_FAILURE);
  }
  SoupMessageHeaders* cabeceras = webkit_uri_scheme_request_get_http_headers(peticion);
  responder_eco(peticion, soup_message_headers_get_one(cabeceras, "Origin"));
}

// The echo client is the core API's invocar without its scheme: the same fetch, the same reads.
constexpr const char* PAGINA = R"(<!doctype html><meta charset="utf-8"><script>
"use strict";
const cascaron = window.__CASCARON__;
function eco(ruta, argumentos) {
  return fetch("morvela-eco://localhost/" + ruta, { method: "POST", body: JSON.stringify(argumentos),
                                                    cache: "no-store", credentials: "omit" })
    .then((respuesta) => respuesta.text().then((texto) => {
      const valor = JSON.parse(texto);
      if (!respuesta.ok) throw new Error(valor);
      return valor;
    }));
}
const lados = {
  version: () => cascaron.invocar("version", {}),
  eco: () => eco("eco", {}),
};
async function serie(lado, veces) {
  for (let i = 0; i < veces; i++) await lados[lado]();
}
(async () => {
  const [primero, segundo] = location.hash === "#eco-primero" ? ["eco", "version"] : ["version", "eco"];
  const parametros = new URLSearchParams(location.search);
  const veces = Number(parametros.get("veces"));
  // A fragment of this many mebibytes makes the page's address as long as a page can make it.
  const mib = Number(parametros.get("fragmento") || 0);
  if (mib > 0) history.replaceState(null, "", location.href + "f".repeat(mib << 20));
  await serie(primero, 500);
  await serie(segundo, 500);
  await eco("__medir", {});
  // Blocks of 101 calls give 100 round trips each.
  for (let hechas = 0; hechas < veces; hechas += 100) {
    await serie(primero, 101);
    await serie(segundo, 101);
  }
  await eco("__fin", {});
})().catch((error) => eco("__fallo", { error: String(error) }));
</script>)";

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  hilo_principal = std::this_thread::get_id();
  const std::string veces = argc > 1 ? argv[1] : "10000";
  const std::string orden = argc > 2 ? argv[2] : "version-primero";
  const std::string fragmento = argc > 3 ? argv[3] : "0";

  static AplicacionBanco app;
  static const plataforma::acl::Tabla tabla = morvela::tabla_permisos();
  WebKitWebContext* contexto = webkit_web_context_new();
  plataforma::gtk::registrar_llamadas(
      contexto, tabla,
      [](plataforma::PeticionComando peticion) {
        if (peticion.nombre == "version") {
          llegada(Lado::Version);
        }
        return morvela::manejador_comandos(std::move(peticion));
      },
      app, [](WebKitWebView*) -> plataforma::Ventana* { return &app.ventana_main; });
  // As in the shell, in its sandbox; the extension is the one the build put beside the shell.
  webkit_web_context_set_sandbox_enabled(contexto, TRUE);
  plataforma::gtk::registrar_canal(contexto, MORVELA_CARPETA_EXTENSION_WEB);
  webkit_web_context_register_uri_scheme(contexto, "morvela-eco", al_pedir_eco, nullptr, nullptr);
  WebKitSecurityManager* seguridad = webkit_web_context_get_security_manager(contexto);
  webkit_security_manager_register_uri_scheme_as_secure(seguridad, "morvela-eco");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(seguridad, "morvela-eco");

  WebKitUserContentManager* contenido = webkit_user_content_manager_new();
  for (const std::string* guion : {&plataforma::script_api_nucleo(), &plataforma::script_api_dialogo()}) {
    WebKitUserScript* script = webkit_user_script_new(guion->c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(contenido, script);
    webkit_user_script_unref(script);
  }
  vista_unica = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexto, "user-content-manager", contenido, nullptr));
  plataforma::gtk::conectar_canal(vista_unica);
  GtkWidget* ventana = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(ventana), 800, 600);
  gtk_container_add(GTK_CONTAINER(ventana), GTK_WIDGET(vista_unica));
  gtk_widget_show_all(ventana);

  // A page of the web application's origin, as the bridge script runs on; no server is needed
  // since the engine takes the address as the document's own.
  const std::string direccion = std::string(morvela::APP_URL) + "banco?veces=" + veces + "&fragmento=" + fragmento + "#" + orden;
  webkit_web_view_load_html(vista_unica, PAGINA, direccion.c_str());
  g_timeout_add_seconds(
      600, [](gpointer) -> gboolean { std::exit(EXIT_FAILURE); }, nullptr);
  gtk_main();
  return EXIT_FAILURE;
}
