#include "main/arranque.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <optional>
#include <string>
#include <vector>

#include "falso.h"
#include "main/contexto.h"
#include "nucleo/configuracion.h"

// What the built application does, through the fake platform: a second start brings the running
// window forward, and a page's call reaches the shell's own commands. The backend's part of each
// facility (the single instance, the dialogs the updater shows) is seen end to end.
TEST(Arranque, OtroArranqueTraeLaVentanaYLosComandosSonLosDelCascaron) {
  const auto c = morvela::construir_aplicacion();
  falso::AplicacionFalsa app;
  auto& main = app.anadir_ventana("main");
  ASSERT_TRUE(c.al_abrir_otra_instancia());
  c.al_abrir_otra_instancia()(app, {"--otro"}, "/tmp");
  EXPECT_EQ(main.pedidos, (std::vector<std::string>{"desminimizar", "mostrar", "enfocar"}));

  std::optional<plataforma::RespuestaComando> respuesta;
  ASSERT_TRUE(c.manejador());
  const bool atendida = c.manejador()({"version", nlohmann::json::object(), &main, &app,
                                       [&](plataforma::RespuestaComando r) { respuesta = std::move(r); }});
  EXPECT_TRUE(atendida);
  ASSERT_TRUE(respuesta.has_value());
  EXPECT_TRUE(respuesta->ok) << respuesta->error;
  EXPECT_EQ(respuesta->valor, std::string(morvela::VERSION));
  EXPECT_TRUE(c.configuracion());
}

TEST(Arranque, ContextoCompleto) {
  auto r = morvela::contexto_en_hilo_propio();
  ASSERT_TRUE(r.ok());
  const auto& c = r.valor();
  EXPECT_EQ(c.id_aplicacion, morvela::ID_APLICACION);
  ASSERT_TRUE(c.icono);
  EXPECT_EQ(c.scripts_pagina.size(), 2u);
  EXPECT_FALSE(c.permisos.permitidos.empty());
  EXPECT_EQ(c.servir_local("/").tipo, "text/html");
}
