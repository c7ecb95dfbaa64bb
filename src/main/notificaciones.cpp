#include "main/notificaciones.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "main/comandos_argumentos.h"
#include "main/ventana_principal.h"
#include "nucleo/configuracion.h"
#include "plataforma/notificador.h"

namespace morvela {

namespace {

using plataforma::DocumentoXml;
using plataforma::ElementoXml;
using plataforma::RespuestaComando;

constexpr unsigned PRIMERA_VERSION_GENERICA = 7;
constexpr std::chrono::milliseconds PAUSA_TRAS_MOSTRAR{10};

RespuestaComando no_mostrada(const std::string& descripcion) {
  return RespuestaComando::rechazo("Windows no mostró la notificación: Windows API error: " + descripcion);
}

ElementoXml texto(const char* id, const std::string& contenido) {
  ElementoXml t("text");
  t.fijar_atributo("id", id);
  t.texto = contenido;  // a text node: never parsed as markup
  return t;
}

DocumentoXml documento(unsigned version_mayor, const std::string& titulo, const std::string& mensaje) {
  ElementoXml binding("binding");
  binding.fijar_atributo("template", version_mayor >= PRIMERA_VERSION_GENERICA ? "ToastGeneric" : "ToastText04");
  binding.anadir_hijo(texto("1", titulo));
  binding.anadir_hijo(texto("2", mensaje));
  ElementoXml visual("visual");
  visual.anadir_hijo(std::move(binding));
  DocumentoXml toast("toast");
  toast.anadir_hijo(std::move(visual));
  return toast;
}

}  // namespace

RespuestaComando notificar(plataforma::PeticionComando& p) {
  if (p.app == nullptr) return RespuestaComando::rechazo("Command " + p.nombre + " needs the application handle");
  auto titulo = leer_texto(p.argumentos, p.nombre, "titulo");
  if (!titulo) return RespuestaComando::rechazo(titulo.error());
  auto mensaje = leer_texto(p.argumentos, p.nombre, "mensaje");
  if (!mensaje) return RespuestaComando::rechazo(mensaje.error());
  auto url = leer_texto_opcional(p.argumentos, p.nombre, "url");
  if (!url) return RespuestaComando::rechazo(url.error());

  // An empty address is the page's choice and stays empty; only a missing one is replaced.
  std::string direccion = url.valor().value_or(std::string(DIRECCION_NOTIFICACIONES));
  plataforma::Aplicacion& app = *p.app;
  auto al_tocar = [&app, direccion = std::move(direccion)] { al_tocar_notificacion(app, direccion); };

  plataforma::Notificador& sistema = plataforma::notificador();
  const DocumentoXml toast = documento(sistema.version_mayor_sistema(), *titulo.valor(), *mensaje.valor());
  auto notificacion = sistema.crear_notificacion(toast);
  if (!notificacion) return no_mostrada(notificacion.error());
  if (auto registrado = notificacion.valor()->al_tocar(std::move(al_tocar)); !registrado) {
    return no_mostrada(registrado.error());
  }
  auto emisor = sistema.crear_emisor(std::string(ID_APLICACION));
  if (!emisor) return no_mostrada(emisor.error());
  auto mostrada = emisor.valor()->mostrar(*notificacion.valor());
  // The pause follows the showing whatever its outcome; failures before it return at once.
  sistema.esperar(PAUSA_TRAS_MOSTRAR);
  if (!mostrada) return no_mostrada(mostrada.error());
  return RespuestaComando::exito(nullptr);
}

void al_tocar_notificacion(plataforma::Aplicacion& app, const std::string& direccion) {
  // Both calls carry themselves over to the main thread when a click arrives elsewhere, and
  // neither reports a failure: a window that cannot come forward, or a page that does not
  // listen, leaves nothing to do.
  mostrar_ventana_principal(app);
  app.emitir(std::string(EVENTO_NAVEGAR), nlohmann::json(direccion));
}

}  // namespace morvela
