#include "main/arranque.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include "main/contexto.h"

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
  EXPECT_EQ(c.nombre_producto, "Morvela Lite");
  EXPECT_EQ(c.version, "1.0.0");
  EXPECT_EQ(c.paquete.descripcion, "Morvela Lite para Windows");
  EXPECT_EQ(c.paquete.autores, (std::vector<std::string>{"olvex LLC"}));
  EXPECT_EQ(std::make_tuple(c.paquete.mayor, c.paquete.menor, c.paquete.parche), std::make_tuple(1u, 0u, 0u));
  ASSERT_TRUE(c.icono);
  EXPECT_EQ(c.scripts_pagina.size(), 2u);
  EXPECT_FALSE(c.permisos.permitidos.empty());
  EXPECT_EQ(c.servir_local("/").tipo, "text/html");
}
