#include "main/configurar.h"

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "actualizacion/oferta.h"
#include "base/texto.h"
#include "main/descargas.h"
#include "main/reglas.h"
#include "nucleo/bitacora.h"
#include "nucleo/configuracion.h"
#include "nucleo/estado.h"
#include "plataforma/sistema.h"

extern const unsigned char morvela_puente_js[];
extern const std::size_t morvela_puente_js_tamano;

namespace morvela {

namespace {

void registrar_identidad_notificaciones() {
  const std::string ruta = "Software\\Classes\\AppUserModelId\\" + std::string(ID_APLICACION);
  auto clave = plataforma::sistema().crear_clave_usuario(ruta);
  if (!clave) return;
  // Every failure here is silent: Windows then only shows the notifications less nicely.
  (void)clave.valor()->escribir_texto("DisplayName", std::string(PRODUCTO));
  (void)clave.valor()->escribir_texto("IconBackgroundColor", "FF2563EB");

  std::optional<std::filesystem::path> icono;
  std::error_code ec;
  if (auto ejecutable = plataforma::sistema().ruta_ejecutable(); ejecutable && ejecutable->has_parent_path()) {
    const auto junto = ejecutable->parent_path() / "icono.png";
    if (std::filesystem::exists(junto, ec)) {
      icono = junto;
    } else {
      const auto del_proyecto = std::filesystem::path(MORVELA_CFG_CARPETA_PROYECTO) / "icons" / "128x128.png";
      if (std::filesystem::exists(del_proyecto, ec)) icono = del_proyecto;
    }
  }
  if (icono) (void)clave.valor()->escribir_texto("IconUri", icono->string());
}

}  // namespace

std::string script_puente_inyectado() {
  std::string script(reinterpret_cast<const char*>(morvela_puente_js), morvela_puente_js_tamano);
  const auto sustituir = [&script](std::string_view marca, std::string_view valor) {
    for (std::size_t i = script.find(marca); i != std::string::npos; i = script.find(marca, i + valor.size()))
      script.replace(i, marca.size(), valor);
  };
  sustituir("__VERSION_CASCARON__", VERSION);
  // The configured origin is checked at configure time to be https://host[:port] in lower case,
  // so it holds nothing that could end the script's string.
  sustituir("__ORIGEN_APP_CASCARON__", APP_ORIGEN);
  return script;
}

std::optional<web::Url> proxy_del_entorno() {
  const char* valor = std::getenv("MORVELA_PROXY");
  if (valor == nullptr || base::texto_valido(valor) != valor) return std::nullopt;
  auto url = web::Url::analizar(valor);
  if (!url) return std::nullopt;
  // The engine takes only HTTP and SOCKS5 proxies; handing it anything else would end the
  // program when the window is made, so such a value is left out with a line that says so.
  if (url.valor().esquema() != "http" && url.valor().esquema() != "socks5") {
    escribir_log("WebView sin proxy: se ignora " + url.valor().href() + " (solo http o socks5)");
    return std::nullopt;
  }
  escribir_log("WebView por el proxy " + url.valor().href());
  return std::move(url).valor();
}

base::Resultado<void> configurar_app(plataforma::Aplicacion& app) {
  registrar_identidad_notificaciones();
  app.gestionar(std::make_shared<Estado>());

  plataforma::AtributosVentana ventana;
  ventana.etiqueta = "main";
  ventana.pagina_inicial = "index.html";
  ventana.titulo = std::string(PRODUCTO);
  ventana.ancho = 1200;
  ventana.alto = 800;
  ventana.ancho_minimo = 900;
  ventana.alto_minimo = 600;
  ventana.centrada = true;
  ventana.script_inicio = script_puente_inyectado();
  ventana.arrastrar_soltar_nativo = false;
  ventana.reglas.al_navegar = al_navegar;
  ventana.reglas.destinos_propios = destinos_propios();
  ventana.reglas.al_pedir_ventana_nueva = al_pedir_ventana_nueva;
  ventana.reglas.al_cargar_pagina = al_cargar_pagina;
  ventana.reglas.al_descargar = al_descargar;
  ventana.proxy = proxy_del_entorno();

  if (auto creada = app.crear_ventana(std::move(ventana)); !creada) return creada;

  escribir_log("Morvela Lite para Windows " + std::string(VERSION) + " iniciado");
  iniciar_hilo_actualizacion(app);
  return {};
}

}  // namespace morvela
