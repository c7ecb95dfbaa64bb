#include "main/ventana_principal.h"

#include <gtest/gtest.h>

#include <thread>

#include "falso.h"

TEST(MostrarVentanaPrincipal, RestauraMuestraYEnfocaEnEseOrden) {
  falso::AplicacionFalsa app;
  auto& main = app.anadir_ventana("main");
  auto& otra = app.anadir_ventana("otra");
  morvela::al_abrir_otra_instancia(app, {"/ruta/archivo.txt", "https://x.example"}, "/tmp");
  EXPECT_EQ(main.pedidos, (std::vector<std::string>{"desminimizar", "mostrar", "enfocar"}));
  EXPECT_TRUE(otra.pedidos.empty());
  EXPECT_TRUE(main.navegaciones.empty());
}

TEST(MostrarVentanaPrincipal, SinVentanaNoHaceNadaNiGuardaNada) {
  falso::AplicacionFalsa app;
  morvela::mostrar_ventana_principal(app);
  auto& main = app.anadir_ventana("main");
  EXPECT_EQ(app.ejecutar_pendientes(), 0);
  EXPECT_TRUE(main.pedidos.empty());
}

TEST(MostrarVentanaPrincipal, DesdeOtroHiloSePublicaYVuelveEnSeguida) {
  falso::AplicacionFalsa app;
  auto& main = app.anadir_ventana("main");
  std::thread([&] { morvela::mostrar_ventana_principal(app); }).join();
  EXPECT_TRUE(main.pedidos.empty());
  EXPECT_EQ(app.ejecutar_pendientes(), 1);
  EXPECT_EQ(main.pedidos, (std::vector<std::string>{"desminimizar", "mostrar", "enfocar"}));
}
