#include "main/notificaciones.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "plataforma/argumentos.h"
#include "main/ventana_principal.h"
#include "nucleo/configuracion.h"
#include "plataforma/notificador.h"

namespace morvela {

namespace {

using plataforma::DocumentoXml;
using plataforma::leer_texto;
using plataforma::leer_texto_opcional;
using plataforma::ElementoXml;
using plataforma::RespuestaComando;

constexpr unsigned PRIMERA_VERSION_GENERICA = 7;
constexpr std::chrono::milliseconds PAUSA_TRAS_MOSTRAR{10};

RespuestaComando no_mostrada(const std::string& descripcion) {
  return RespuestaComando::rechazo("Windows no mostró la notificación: Windows API error: " + descripcion);
}

RespuestaComando demasiado_grande() {
  return no_mostrada(plataforma::descripcion_error(plataforma::MENSAJE_NOTIFICACION_GRANDE,
                                                   plataforma::CODIGO_NOTIFICACION_GRANDE));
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
  std::optional<std::string>& dada = url.valor();
  std::string direccion = dada ? std::move(*dada) : std::string(DIRECCION_NOTIFICACIONES);

  // What a toast cannot carry is refused whole, as Windows refuses it: a text cut short would be
  // shown as if the page had written it, and an address cut short would lead the click elsewhere.
  // The address is held by the click handler, not the toast, but it is what a toast's activation
  // argument would carry, so it takes its share of the same bound. The sizes alone decide first,
  // since markup only adds to a text: a long text is neither copied into a document nor scanned.
  const std::string& t = *titulo.valor();
  const std::string& m = *mensaje.valor();
  constexpr std::size_t MAXIMO = plataforma::MAXIMO_MARCADO_NOTIFICACION;
  if (t.size() + m.size() + direccion.size() > MAXIMO) return demasiado_grande();
  plataforma::Notificador& sistema = plataforma::notificador();
  const DocumentoXml toast = documento(sistema.version_mayor_sistema(), t, m);
  if (plataforma::bytes_en_marcado(toast) + plataforma::bytes_en_marcado(direccion, true) > MAXIMO) {
    return demasiado_grande();
  }

  plataforma::Aplicacion& app = *p.app;
  auto al_tocar = [&app, direccion = std::move(direccion)] { al_tocar_notificacion(app, direccion); };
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
