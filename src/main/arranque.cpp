#include "main/arranque.h"

#include "base/resguardo.h"
#include "main/comandos.h"
#include "main/configurar.h"
#include "main/ventana_principal.h"
#include "nucleo/bitacora.h"

namespace morvela {

plataforma::Constructor construir_aplicacion() {
  // What the platform catches at its boundaries goes into the support log, escaped like any line.
  base::fijar_escritor_fallos(escribir_log);
  plataforma::Constructor constructor;
  constructor.con_instancia_unica(al_abrir_otra_instancia)
      .con_dialogo()
      .con_manejador(manejador_comandos)
      .con_configuracion(configurar_app);
  return constructor;
}

}  // namespace morvela
