#include "main/sonda.h"

#include "nucleo/configuracion.h"

namespace morvela {

bool probar_conexion(const std::string& url, std::chrono::milliseconds tiempo_total) {
  // A client of its own, so that no connection, cookie or cached answer carries over from one
  // probe to the next; only the time-out is set.
  red::OpcionesCliente opciones;
  opciones.tiempo_total = tiempo_total;
  auto cliente = red::Cliente::crear(opciones);
  if (!cliente) return false;
  auto respuesta = cliente.valor().enviar(red::cabecera_sin_cache(cliente.valor().get(url)));
  if (!respuesta) return false;
  // The status decides; dropping the answer closes the connection with its body unread.
  const int estado = respuesta.valor().estado();
  return estado >= 200 && estado <= 299;
}

bool probar_conexion() {
  return probar_conexion(std::string(APP_URL) + "health", std::chrono::seconds(8));
}

}  // namespace morvela
