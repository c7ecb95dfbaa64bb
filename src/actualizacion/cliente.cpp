#include "actualizacion/cliente.h"

#include "nucleo/configuracion.h"

namespace morvela {

std::string agente_usuario_actualizacion() { return "MorvelaLite-Windows/" + std::string(VERSION); }

base::Resultado<red::Cliente> cliente_http(std::chrono::milliseconds plazo) {
  red::OpcionesCliente opciones;
  opciones.tiempo_total = plazo;
  opciones.agente_usuario = agente_usuario_actualizacion();
  // The manifest and the installer come over TLS on every hop: one plain-http redirect would
  // let whoever answers it choose both.
  opciones.esquemas = red::Esquemas::SoloHttps;
  return red::Cliente::crear(std::move(opciones));
}

}  // namespace morvela
