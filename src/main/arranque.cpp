#include "main/arranque.h"

#include "main/comandos.h"
#include "main/configurar.h"
#include "main/ventana_principal.h"

namespace morvela {

plataforma::Constructor construir_aplicacion() {
  plataforma::Constructor constructor;
  constructor.con_instancia_unica(al_abrir_otra_instancia)
      .con_dialogo()
      .con_manejador(manejador_comandos)
      .con_configuracion(configurar_app);
  return constructor;
}

}  // namespace morvela
