// The dialog facility's command: an information dialog with the page's title and text and one
// button, answered once the user closes it.
#include "plataforma/argumentos.h"
#include "plataforma/facilidades.h"
#include "privado/transporte.h"

namespace plataforma::gtk::detalle {

bool atender_dialogo(PeticionComando& peticion) {
  if (peticion.nombre != facilidades::DIALOGO_MENSAJE) {
    return false;
  }
  auto mensaje = leer_texto(peticion.argumentos, peticion.nombre, "mensaje");
  if (!mensaje) {
    peticion.responder(RespuestaComando::rechazo(mensaje.error()));
    return true;
  }
  auto titulo = leer_texto_opcional(peticion.argumentos, peticion.nombre, "titulo");
  if (!titulo) {
    peticion.responder(RespuestaComando::rechazo(titulo.error()));
    return true;
  }
  Dialogo dialogo;
  dialogo.titulo = titulo.valor().value_or("");
  dialogo.mensaje = *mensaje.valor();
  dialogo.boton_aceptar = "Aceptar";
  peticion.app->mostrar_dialogo(
      std::move(dialogo), [responder = peticion.responder](bool) { responder(RespuestaComando::exito(nullptr)); });
  return true;
}

}  // namespace plataforma::gtk::detalle
