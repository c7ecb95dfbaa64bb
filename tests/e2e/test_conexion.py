"""The connection cycle in the real window: the first probe without a server, entering the web
application, the 10-second retry, and the way out to the no-connection page and back.

The window's title is "Morvela Lite" whatever page it shows, so what the window shows is read from
its pixels: the enabled "Reintentar" button of the no-connection form is a block of #2563eb, which
the connecting form lacks (its turning circle has a few dozen such pixels), and the served pages of
the web application fill the window with a colour of their own. A served page also reports itself
through `registrar`, which proves that it runs in window `main` with the shell's page object.
"""

import unittest
import urllib.parse

import arnes
from arnes import PruebaE2E, Respuesta, Salud

PAGINA_LOCAL = "morvela://app.morvela.invalid/index.html"

FONDO_APP = (0x12, 0xA0, 0x5C)

PAGINA_APP = """<!doctype html>
<html lang="es"><head><meta charset="utf-8"><title>Aplicación de prueba</title>
<style>html, body { margin: 0; height: 100%; background: #12a05c; }</style></head>
<body><script>
window.__CASCARON__.invocar("registrar", { mensaje: "dentro de " + location.href });
</script></body></html>
"""

# Sends the window to the no-connection page, as the bridge does when the application stops answering.
PAGINA_QUE_SE_DESCONECTA = """<!doctype html>
<html lang="es"><head><meta charset="utf-8"><title>Se desconecta</title></head>
<body><script>
window.__CASCARON__.invocar("sin_conexion", { volver: location.href });
</script></body></html>
"""


class PruebaConexion(PruebaE2E):
    def esperar_app_en_ventana(self, ventana, direccion):
        self.esperar_linea_log("web: dentro de " + direccion)
        area = self.geometria(ventana)
        arnes.esperar(lambda: self.pixeles(ventana, FONDO_APP) > area["ancho"] * area["alto"] // 2,
                      mensaje="la ventana no muestra la página de la aplicación")

    def iniciar_ventana(self):
        self.iniciar_cascaron(log=True)
        ventana = self.esperar_ventana("Morvela Lite")
        # The pointer could rest on the button, which then shows its hover colour.
        self.xdotool("mousemove", "0", "0")
        return ventana

    def servir(self, salud, rutas):
        servidor = self.servir_app()
        servidor.fijar("/health", salud)
        for ruta, respuesta in rutas.items():
            servidor.fijar(ruta, respuesta)
        return servidor

    def rutas_pedidas(self, servidor):
        return [p.objetivo for p in list(servidor.peticiones)]

    def test_sin_servidor_muestra_el_formulario_y_entra_cuando_el_servidor_aparece(self):
        # Holding the port lock keeps any other test's server off the application's port, so the
        # first probe meets a closed port.
        arnes._CerrojoPuertos.tomar()
        self.addCleanup(arnes._CerrojoPuertos.soltar)
        ventana = self.iniciar_ventana()
        self.esperar_linea_log("página local: " + PAGINA_LOCAL)
        self.esperar_formulario_sin_conexion(ventana)

        servidor = self.servir(Salud(200), {"/": PAGINA_APP})
        self.esperar_app_en_ventana(ventana, arnes.ORIGEN_APP + "/")
        self.assertEqual(self.rutas_pedidas(servidor)[:2], ["/health", "/"])

    def test_salud_200_entra_en_la_direccion_de_la_aplicacion(self):
        servidor = self.servir(Salud(200), {"/": PAGINA_APP})
        ventana = self.iniciar_ventana()
        self.esperar_app_en_ventana(ventana, arnes.ORIGEN_APP + "/")
        self.assertEqual(self.rutas_pedidas(servidor)[:2], ["/health", "/"])

        # The probe is the shell's own request, not the engine's.
        sonda = servidor.peticiones_a("/health")[0].cabeceras
        self.assertEqual((sonda.get("Cache-Control"), sonda.get("Accept"), sonda.get("User-Agent")),
                         ("no-cache", "*/*", None))

    def test_salud_503_reintenta_con_pausas_y_entra_con_el_primer_200(self):
        salud = Salud(503, 503, 200)
        servidor = self.servir(salud, {"/": PAGINA_APP})
        ventana = self.iniciar_ventana()
        self.esperar_formulario_sin_conexion(ventana)
        self.esperar_app_en_ventana(ventana, arnes.ORIGEN_APP + "/")

        self.assertEqual(self.rutas_pedidas(servidor)[:4], ["/health", "/health", "/health", "/"])
        # The 10-second period itself is the page tests' to check, on their fake clock. Here the
        # server sees each probe arrive after the page's timer plus that probe's own delay through
        # the shell, which a loaded machine stretches: half the period rules out a retry that does
        # not wait, and nothing else is asserted of a machine's speed.
        pausas = [b - a for a, b in zip(salud.llegadas, salud.llegadas[1:3])]
        for pausa in pausas:
            self.assertGreater(pausa, 5.0, pausas)
            self.assertLess(pausa, 40.0, pausas)

    def test_sin_conexion_muestra_la_pagina_local_con_volver_y_vuelve_a_esa_direccion(self):
        salud = Salud(200)
        cuenta = "/cuenta?a=1&b=%C3%B1"
        visitas = []

        def pagina_cuenta(peticion):
            visitas.append(peticion.objetivo)
            if len(visitas) > 1:
                return Respuesta(PAGINA_APP)
            # The application stops answering as this page gives up on it.
            salud.fijar(503)
            return Respuesta(PAGINA_QUE_SE_DESCONECTA)

        servidor = self.servir(salud, {"/": Respuesta("", estado=302, cabeceras={"Location": cuenta}),
                                       "/cuenta": pagina_cuenta})
        ventana = self.iniciar_ventana()

        volver = urllib.parse.quote(arnes.ORIGEN_APP + cuenta, safe="")
        self.esperar_linea_log(f"sin conexión: mostrando {PAGINA_LOCAL}?modo=sinconexion&volver={volver}")
        self.esperar_formulario_sin_conexion(ventana)
        self.assertEqual(self.pixeles(ventana, FONDO_APP), 0)
        self.assertEqual(visitas, [cuenta])

        salud.fijar(200)
        self.esperar_app_en_ventana(ventana, arnes.ORIGEN_APP + cuenta)
        self.assertEqual(visitas, [cuenta, cuenta])
        # Back to the page it left, not to the start address.
        self.assertEqual(self.rutas_pedidas(servidor).count("/"), 1)


if __name__ == "__main__":
    unittest.main()
