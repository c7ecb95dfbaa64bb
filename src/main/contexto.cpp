/*
 * Builds the platform context from the program's compiled-in pieces (application identifier,
 * default window icon, permission table, the core and dialog page scripts and the local file
 * server) and makes that build happen on a dedicated thread with an 8 MiB stack. The caller's
 * thread blocks until the build is done, so the result is complete when returned.
 */
#include "main/contexto.h"

#include <pthread.h>

#include <cstring>
#include <string>

#include "main/archivos_incrustados.h"
#include "main/icono.h"
#include "main/permisos.h"
#include "nucleo/configuracion.h"

namespace morvela {

plataforma::Contexto contexto_generado() {
  plataforma::Contexto c;
  c.id_aplicacion = std::string(ID_APLICACION);
  c.icono = icono_ventana_por_defecto();
  c.permisos = tabla_permisos();
  c.scripts_pagina = {plataforma::script_api_nucleo(), plataforma::script_api_dialogo()};
  c.servir_local = servir_local;
  return c;
}

namespace {

// 8 * 1024 * 1024 = 8388608 bytes.
constexpr std::size_t PILA_CONTEXTO = 8u * 1024 * 1024;

// The thread's entry point writes the finished context into the object the creating thread lent
// it.
void* ejecutar_contexto(void* destino) {
  *static_cast<plataforma::Contexto*>(destino) = contexto_generado();
  return nullptr;
}

}  // namespace

base::Resultado<plataforma::Contexto> contexto_en_hilo_propio() {
  plataforma::Contexto contexto;
  pthread_attr_t atributos;
  pthread_attr_init(&atributos);
  int rc = pthread_attr_setstacksize(&atributos, PILA_CONTEXTO);
  pthread_t hilo{};
  // The thread is only attempted when the stack size was accepted, so rc holds whichever call
  // failed for the single error message.
  if (rc == 0) rc = pthread_create(&hilo, &atributos, ejecutar_contexto, &contexto);
  pthread_attr_destroy(&atributos);
  if (rc != 0)
    return base::fallo(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc) + " (os error " +
                       std::to_string(rc) + ")");
  pthread_setname_np(hilo, "contexto");
  // Joining keeps the local context alive until the thread has written it.
  pthread_join(hilo, nullptr);
  return contexto;
}

}  // namespace morvela
