#include "main/comandos.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "actualizacion/oferta.h"
#include "base/base64.h"
#include "base/tareas.h"
#include "base/texto.h"
#include "main/archivo_libre.h"
#include "main/descargas.h"
#include "main/explorador.h"
#include "main/externo.h"
#include "main/nombres.h"
#include "main/notificaciones.h"
#include "main/reglas.h"
#include "main/sonda.h"
#include "nucleo/bitacora.h"
#include "nucleo/configuracion.h"
#include "nucleo/estado.h"
#include "plataforma/argumentos.h"

namespace morvela {

namespace {

using plataforma::leer_texto;
using plataforma::leer_texto_opcional;
using plataforma::PeticionComando;
using plataforma::RespuestaComando;
using web::Url;

constexpr std::size_t LARGO_REGISTRO = 500;  // code points of the page's text in one log line

// The address of the web application the page asked for, or its start address for anything
// else: nothing given, no absolute address, or an address elsewhere.
Url destino_app(const std::optional<std::string>& url) {
  if (url) {
    auto analizada = Url::analizar(*url);
    if (analizada && es_url_app(analizada.valor())) return std::move(analizada.valor());
  }
  return Url::analizar(APP_URL).valor();  // checked when the build is configured
}

std::optional<RespuestaComando> sin_ventana(const PeticionComando& p) {
  if (p.ventana) return std::nullopt;
  return RespuestaComando::rechazo("Command " + p.nombre + " needs a calling window");
}

RespuestaComando version(PeticionComando&) { return RespuestaComando::exito(std::string(VERSION)); }

RespuestaComando ir_a_app(PeticionComando& p) {
  auto url = leer_texto_opcional(p.argumentos, p.nombre, "url");
  if (!url) return RespuestaComando::rechazo(url.error());
  if (auto r = sin_ventana(p)) return *r;
  auto navegado = p.ventana->navegar(destino_app(url.valor()));
  if (!navegado) return RespuestaComando::rechazo(navegado.error());
  return RespuestaComando::exito(nullptr);
}

RespuestaComando registrar(PeticionComando& p) {
  auto mensaje = leer_texto(p.argumentos, p.nombre, "mensaje");
  if (!mensaje) return RespuestaComando::rechazo(mensaje.error());
  escribir_log("web: " + std::string(base::primeros_puntos(*mensaje.valor(), LARGO_REGISTRO)));
  return RespuestaComando::exito(nullptr);
}

RespuestaComando sin_conexion(PeticionComando& p) {
  auto volver = leer_texto_opcional(p.argumentos, p.nombre, "volver");
  if (!volver) return RespuestaComando::rechazo(volver.error());
  if (auto r = sin_ventana(p)) return *r;

  std::optional<Url> recordada;
  if (auto estado = p.ventana->aplicacion().estado<Estado>()) {
    std::lock_guard bloqueo(estado->mutex);
    recordada = estado->pagina_local;
  }
  Url destino = recordada ? std::move(*recordada) : Url::analizar(URL_PAGINA_LOCAL).valor();
  destino.quitar_consulta();
  destino.anadir_par("modo", "sinconexion");
  if (const auto& v = volver.valor()) {
    auto analizada = Url::analizar(*v);
    // The page's own text goes back, not its parsed form.
    if (analizada && es_url_app(analizada.valor())) destino.anadir_par("volver", *v);
  }
  escribir_log("sin conexión: mostrando " + destino.href());
  auto navegado = p.ventana->navegar(destino);
  if (!navegado) {
    escribir_log("sin conexión: no se pudo navegar: " + navegado.error());
    return RespuestaComando::rechazo(navegado.error());
  }
  return RespuestaComando::exito(nullptr);
}

RespuestaComando abrir_externo(PeticionComando& p) {
  auto url = leer_texto(p.argumentos, p.nombre, "url");
  if (!url) return RespuestaComando::rechazo(url.error());
  abrir_url_externa(*url.valor());
  return RespuestaComando::exito(nullptr);
}

RespuestaComando guardar_archivo(PeticionComando& p) {
  auto nombre = leer_texto(p.argumentos, p.nombre, "nombre");
  if (!nombre) return RespuestaComando::rechazo(nombre.error());
  // Read where it lies: the text of a large file is not copied before it is decoded.
  auto base64 = plataforma::leer_vista(p.argumentos, p.nombre, "base64");
  if (!base64) return RespuestaComando::rechazo(base64.error());

  // The text is checked whole before the file exists, and then decoded piece by piece into it,
  // so that the decoded content is never held in memory at once.
  const std::string_view texto = base::recortar_blancos(base64.valor());
  if (auto comprobado = base::comprobar_base64(texto); !comprobado) {
    return RespuestaComando::rechazo("No se pudo leer el archivo: " + comprobado.error());
  }
  auto ruta = guardar_archivo_libre(carpeta_descargas(), nombre_seguro(*nombre.valor()),
                                    [texto](const EscribirTrozo& escribir) {
                                      // Checked above: the text decodes.
                                      (void)base::decodificar_base64(texto, escribir);
                                    });
  if (!ruta) return RespuestaComando::rechazo("No se pudo guardar en Descargas: " + ruta.error());
  mostrar_en_explorador(ruta.valor());
  return RespuestaComando::exito(base::texto_de_ruta(ruta.valor()));
}

RespuestaComando probar_conexion(PeticionComando&) { return RespuestaComando::exito(morvela::probar_conexion()); }

void buscar_actualizacion(PeticionComando p) {
  // The flow waits for the network and for the user: it holds a pool thread, never a worker.
  morvela::buscar_actualizacion(*p.app, std::move(p.responder));
}

constexpr Comando TABLA[] = {
    {"version", Ejecucion::Inmediata, version},
    {"ir_a_app", Ejecucion::Inmediata, ir_a_app},
    {"probar_conexion", Ejecucion::EnTarea, probar_conexion},
    {"notificar", Ejecucion::Inmediata, notificar},
    {"registrar", Ejecucion::Inmediata, registrar},
    {"sin_conexion", Ejecucion::Inmediata, sin_conexion},
    {"abrir_externo", Ejecucion::Inmediata, abrir_externo},
    {"guardar_archivo", Ejecucion::Inmediata, guardar_archivo},
    {"buscar_actualizacion", Ejecucion::Propia, nullptr, buscar_actualizacion},
};

}  // namespace

std::span<const Comando> tabla_comandos() { return TABLA; }

bool manejador_comandos(PeticionComando peticion) {
  for (const Comando& c : TABLA) {
    if (peticion.nombre != c.nombre) continue;
    switch (c.ejecucion) {
      case Ejecucion::Inmediata:
        peticion.responder(c.cuerpo(peticion));
        break;
      case Ejecucion::EnTarea:
        // The probe waits on the network for up to 8 s: never on the main thread.
        base::tareas::lanzar(
            [cuerpo = c.cuerpo, peticion = std::move(peticion)]() mutable { peticion.responder(cuerpo(peticion)); });
        break;
      case Ejecucion::Propia:
        c.flujo(std::move(peticion));
        break;
    }
    return true;
  }
  return false;
}

}  // namespace morvela
