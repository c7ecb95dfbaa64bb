#include "actualizacion/cliente.h"

#include "nucleo/configuracion.h"

namespace morvela {

std::string agente_usuario_actualizacion() { return "MorvelaLite-Windows/" + std::string(VERSION); }

plataforma::Resultado<plataforma::http::Cliente> cliente_http(std::chrono::milliseconds plazo) {
  plataforma::http::OpcionesCliente opciones;
  opciones.tiempo_total = plazo;
  opciones.agente_usuario = agente_usuario_actualizacion();
  // The manifest and the installer come over TLS on every hop: one plain-http redirect would
  // let whoever answers it choose both.
  opciones.esquemas = plataforma::http::Esquemas::SoloHttps;
  return plataforma::http::Cliente::crear(std::move(opciones));
}

}  // namespace morvela
