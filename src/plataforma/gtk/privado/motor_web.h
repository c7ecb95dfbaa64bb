// The web engine the application's windows share: one WebKitWebContext over a persistent
// website data manager, with the local asset scheme, the command channel, downloads, the
// sandbox and the proxy. Created once on the main thread before any webview; main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>

#include "base/resultado.h"
#include "plataforma/aplicacion.h"
#include "privado/gobjeto.h"
#include "web/url.h"

namespace plataforma::gtk {

class AplicacionGtk;

// Where the engine keeps cookies, local storage and its caches for the application.
struct CarpetasMotor {
  std::filesystem::path datos;
  std::filesystem::path cache;
};
CarpetasMotor carpetas_motor(const std::string& id_aplicacion);

// The proxy address in the form the engine takes: "http" as an HTTP proxy and "socks5" as a
// SOCKS5 proxy, always with an explicit port; any other scheme is an error.
base::Resultado<std::string> uri_proxy_motor(const web::Url& proxy);

class MotorWeb {
 public:
  MotorWeb(AplicacionGtk& app, ManejadorComandos manejador);
  MotorWeb(const MotorWeb&) = delete;
  MotorWeb& operator=(const MotorWeb&) = delete;

  WebKitWebContext* contexto_web() const { return contexto_.get(); }
  // Points every load of the engine at the proxy; an error for a scheme it cannot take.
  base::Resultado<void> usar_proxy(const web::Url& proxy);

 private:
  GObjectPtr<WebKitWebsiteDataManager> datos_;
  GObjectPtr<WebKitWebContext> contexto_;
};

}  // namespace plataforma::gtk
