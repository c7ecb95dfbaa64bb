#include "main/ventana_principal.h"

namespace morvela {

namespace {

void traer_adelante(plataforma::Aplicacion& app) {
  plataforma::Ventana* ventana = app.ventana("main");
  if (ventana == nullptr) return;
  // The order matters: focus only acts on a window that is visible and not minimised.
  ventana->desminimizar();
  ventana->mostrar();
  ventana->enfocar();
}

}  // namespace

void mostrar_ventana_principal(plataforma::Aplicacion& app) {
  if (app.es_hilo_principal()) {
    traer_adelante(app);
    return;
  }
  app.en_hilo_principal([&app] { traer_adelante(app); });
}

void al_abrir_otra_instancia(plataforma::Aplicacion& app, std::vector<std::string>, std::string) {
  // A second start's arguments and folder are dropped unread: the shell takes no arguments.
  mostrar_ventana_principal(app);
}

}  // namespace morvela
