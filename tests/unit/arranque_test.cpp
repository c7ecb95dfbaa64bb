#include "main/arranque.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include "main/contexto.h"
#include "nucleo/configuracion.h"

TEST(Arranque, FacilidadesEnSuOrden) {
  const auto c = morvela::construir_aplicacion();
  using F = plataforma::Constructor::Facilidad;
  EXPECT_EQ(c.facilidades(), (std::vector<F>{F::InstanciaUnica, F::Dialogo}));
  EXPECT_TRUE(c.al_abrir_otra_instancia());
  EXPECT_TRUE(c.manejador());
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
