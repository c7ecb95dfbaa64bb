#include "privado/motor_web.h"

#include <glib/gstdio.h>

#include <cstdint>
#include <utility>

#include "privado/aplicacion_gtk.h"
#include "privado/canal.h"
#include "privado/descargas_gtk.h"
#include "privado/esquema_local.h"
#include "privado/navegacion_gtk.h"
#include "privado/ventana_gtk.h"

namespace plataforma::gtk {

CarpetasMotor carpetas_motor(const std::string& id_aplicacion) {
  // The user's own data and cache folders: a user stays signed in across starts, and no other
  // user can reach the engine's cookies. Never a temporary folder.
  return {std::filesystem::path(g_get_user_data_dir()) / id_aplicacion,
          std::filesystem::path(g_get_user_cache_dir()) / id_aplicacion};
}

base::Resultado<std::string> uri_proxy_motor(const web::Url& proxy) {
  std::uint16_t puerto_por_omision = 0;
  if (proxy.esquema() == "http") {
    puerto_por_omision = 80;
  } else if (proxy.esquema() == "socks5") {
    puerto_por_omision = 1080;
  } else {
    return base::fallo("el motor web no admite un proxy con el esquema \"" + proxy.esquema() +
                       "\": solo \"http\" y \"socks5\"");
  }
  if (!proxy.host_texto() || proxy.host_texto()->empty())
    return base::fallo("el proxy " + proxy.href() + " no nombra un host");

  // The URL parser drops a scheme's default port; the engine is given one in every case.
  // Appended piece by piece: g++ 12 sees a possible overlap in a text literal followed by a
  // temporary string (-Wrestrict) where there is none.
  std::string uri = proxy.esquema() + "://";
  if (!proxy.username().empty() || !proxy.password().empty()) {
    uri += proxy.username();
    if (!proxy.password().empty()) {
      uri += ':';
      uri += proxy.password();
    }
    uri += '@';
  }
  uri += *proxy.host_texto();
  uri += ':';
  uri += std::to_string(proxy.puerto().value_or(puerto_por_omision));
  return uri;
}

MotorWeb::MotorWeb(AplicacionGtk& app, ManejadorComandos manejador) {
  const auto carpetas = carpetas_motor(app.contexto().id_aplicacion);
  g_mkdir_with_parents(carpetas.datos.c_str(), 0700);
  g_mkdir_with_parents(carpetas.cache.c_str(), 0700);
  datos_ = GObjectPtr<WebKitWebsiteDataManager>::adoptar(
      webkit_website_data_manager_new("base-data-directory", carpetas.datos.c_str(), "base-cache-directory",
                                      carpetas.cache.c_str(), nullptr));
  // Without a store of its own the engine keeps cookies in memory only.
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(datos_.get()),
                                               (carpetas.datos / "cookies.sqlite").c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  contexto_ = GObjectPtr<WebKitWebContext>::adoptar(webkit_web_context_new_with_website_data_manager(datos_.get()));
  webkit_web_context_set_sandbox_enabled(contexto_.get(), TRUE);

  registrar_esquema_local(contexto_.get(), app.contexto().servir_local);
  registrar_llamadas(contexto_.get(), app.contexto().permisos, std::move(manejador), app,
                     [&app](WebKitWebView* vista) -> Ventana* { return app.ventana_de_vista(vista).get(); });
  registrar_canal(contexto_.get(), carpeta_extension_web());
  preparar_navegacion(contexto_.get());
  conectar_descargas(contexto_.get(), app);
}

base::Resultado<void> MotorWeb::usar_proxy(const web::Url& proxy) {
  auto uri = uri_proxy_motor(proxy);
  if (!uri) return base::fallo(uri.error());
  WebKitNetworkProxySettings* ajustes = webkit_network_proxy_settings_new(uri.valor().c_str(), nullptr);
  webkit_website_data_manager_set_network_proxy_settings(datos_.get(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM, ajustes);
  webkit_network_proxy_settings_free(ajustes);
  return {};
}

}  // namespace plataforma::gtk
