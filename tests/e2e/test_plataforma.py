"""The GTK platform layer in the real binary, beyond what the start-up, rules and download tests
see: window main's minimum size and icon, sessions side by side, the engine's own new-window
request from a frame, no half-written download left behind, the engine's stored data and its
proxy."""

import json
import os
import sqlite3
import subprocess
import unittest
import urllib.parse

import arnes
from arnes import ProxyDePrueba, PruebaE2E, PruebaE2ESinBus, Respuesta, pedir_cierre

APP = arnes.ORIGEN_APP
OTRO_ORIGEN = arnes.ORIGEN_DESCARGAS


def servir_app_con(prueba, pagina, cabeceras=None):
    """The web application: /health answers, so the local page enters it, and / is `pagina`."""
    app = prueba.servir_pagina(pagina, cabeceras)
    app.fijar("/marca", Respuesta("ok", tipo="text/plain"))
    return app


def marcas(servidor):
    return [urllib.parse.unquote(p.objetivo.split("?", 1)[1]) for p in servidor.peticiones_a("/marca")]


class VentanaPrincipal(PruebaE2E):
    def test_tamano_minimo_e_icono_de_la_ventana(self):
        self.iniciar_cascaron()
        ventana = self.esperar_ventana("Morvela Lite")
        propiedades = subprocess.run(["xprop", "-id", str(ventana), "WM_NORMAL_HINTS", "_NET_WM_ICON"],
                                     env=self.variables(), capture_output=True, text=True, timeout=10).stdout
        self.assertIn("minimum size: 900 by 600", propiedades)
        self.assertIn("Icon (32 x 32)", propiedades, "the default window icon, from the program's icon")


class OtraSesion(PruebaE2ESinBus):
    def test_sin_bus_otra_carpeta_de_ejecucion_es_otra_sesion_y_arranca_al_lado(self):
        self.iniciar_cascaron()
        self.esperar_ventana("Morvela Lite")
        otra = os.path.join(self.entorno.base, "otra-sesion")
        os.mkdir(otra, 0o700)
        segundo = self.iniciar_cascaron(extra={"XDG_RUNTIME_DIR": otra})
        arnes.esperar(lambda: len(self.ventanas("Morvela Lite")) == 2, mensaje="la otra sesión no abrió su ventana")
        self.assertIsNone(segundo.codigo)


# A page of the web application whose iframe of another origin opens a window from a click: the
# engine's own request for a new window, which the bridge script of the top frame never sees.
PAGINA_MARCO = """<!doctype html><html><body style="margin:0">
<iframe src="%s" style="position:absolute;left:0;top:0;width:300px;height:200px;border:0"
        onload="fetch('/marca?marco')"></iframe></body></html>"""

MARCO = """<!doctype html><body style="margin:0">
<button style="display:block;width:300px;height:100px" onclick="window.open('%s/ventana')">abrir</button>
<button style="display:block;width:300px;height:100px" onclick="window.open('%s/centinela')">centinela</button>
</body>"""


class VentanaNueva(PruebaE2E):
    def test_window_open_de_un_marco_de_otro_origen_sale_una_vez_y_no_abre_ventana(self):
        # Another port of the application's host: the test build trusts that host's certificate
        # once the main frame met it, which a frame of another host would not get.
        otro = arnes.ServidorHttps(APP.rsplit(":", 1)[0] + ":0")
        self.addCleanup(otro.detener)
        otro.fijar("/marco", MARCO % (OTRO_ORIGEN, OTRO_ORIGEN))
        origen_marco = otro.origen
        app = servir_app_con(self, PAGINA_MARCO % (origen_marco + "/marco"))

        self.iniciar_cascaron()
        ventana = self.esperar_ventana("Morvela Lite")
        arnes.esperar(lambda: "marco" in marcas(app), mensaje="el marco no cargó")
        self.xdotool("mousemove", "--window", ventana, 150, 50, "click", "1")
        self.assertEqual(self.esperar_abiertos(1), [[f"{OTRO_ORIGEN}/ventana"]])
        # A second opening of the same request would be handed out before the shell hears the
        # next click, whose own opening then comes after it.
        self.xdotool("mousemove", "--window", ventana, 150, 150, "click", "1")
        self.assertEqual(self.esperar_abiertos(2), [[f"{OTRO_ORIGEN}/ventana"], [f"{OTRO_ORIGEN}/centinela"]])
        self.assertEqual(self.ventanas("Morvela Lite"), [ventana])


class DescargaCortada(PruebaE2E):
    def test_una_descarga_cortada_no_deja_un_archivo_a_medias_en_descargas(self):
        app = servir_app_con(self, "<!doctype html><script>setTimeout(() => location.href = '/cortada', 300)</script>")
        app.fijar("/cortada", arnes.descarga_cortada("cortada.bin"))
        self.iniciar_cascaron(log=True)
        self.assertIn("descarga terminada ok=false", self.esperar_linea_log("descarga terminada"))
        # The shell removes the name it reserved before it logs the end; the engine removes its own
        # file of the bytes received on its way.
        arnes.esperar(lambda: not os.listdir(self.entorno.descargas),
                      mensaje=f"queda algo de la descarga cortada: {os.listdir(self.entorno.descargas)}")


# Sets a persistent cookie through the response and a value in local storage, and reports both
# as they were when the page loaded.
PAGINA_DATOS = """<!doctype html><script>
const antes = localStorage.getItem("clave");
localStorage.setItem("clave", "guardada");
fetch("/marca?" + encodeURIComponent(JSON.stringify({almacen: antes, cookie: document.cookie})));
</script>"""


class DatosDelMotor(PruebaE2E):
    def almacen_guardado(self):
        """The value of "clave" in the engine's local storage of the application, as the engine
        has written it to disk; None until it has."""
        origen = urllib.parse.urlsplit(APP)
        ruta = os.path.join(self.entorno.datos, arnes.ID_APLICACION, "localstorage",
                            f"https_{origen.hostname}_{origen.port}.localstorage")
        if not os.path.exists(ruta):
            return None
        try:
            with sqlite3.connect(f"file:{ruta}?mode=ro", uri=True, timeout=5) as base:
                fila = base.execute("SELECT value FROM ItemTable WHERE key = 'clave'").fetchone()
        except sqlite3.Error:
            return None  # not written yet
        return fila[0].decode("utf-16-le") if fila else None

    def test_cookies_y_almacen_local_sobreviven_a_un_nuevo_arranque(self):
        app = servir_app_con(self, PAGINA_DATOS, cabeceras={"Set-Cookie": "sesion=abc; Max-Age=3600; Secure; Path=/"})
        for vuelta in range(2):
            cascaron = self.iniciar_cascaron()
            arnes.esperar(lambda: len(marcas(app)) > vuelta, mensaje="la aplicación no cargó")
            # The engine writes local storage a moment after the change; closing before that
            # would lose it, as it would for a user.
            arnes.esperar(lambda: self.almacen_guardado() == "guardada",
                          mensaje="el motor no escribió el almacén local")
            pedir_cierre(self.pantalla.display, self.esperar_ventana("Morvela Lite"))
            self.assertEqual(cascaron.esperar_fin(), 0)
        informes = [json.loads(m) for m in marcas(app)]
        self.assertEqual(informes[0], {"almacen": None, "cookie": "sesion=abc"})
        self.assertEqual(informes[1], {"almacen": "guardada", "cookie": "sesion=abc"})
        self.assertEqual(app.peticiones_a("/")[1].cabeceras.get("Cookie"), "sesion=abc")
        for carpeta in (self.entorno.datos, self.entorno.cache):
            self.assertTrue(os.path.isdir(os.path.join(carpeta, arnes.ID_APLICACION)))


class Proxy(PruebaE2E):
    def test_el_motor_va_por_el_proxy_http_o_socks5(self):
        destino = APP.split("://", 1)[1]
        for tipo in ("http", "socks5"):
            with self.subTest(tipo=tipo):
                app = servir_app_con(self, "<!doctype html><script>fetch('/marca?cargada')</script>")
                proxy = ProxyDePrueba(tipo)
                self.addCleanup(proxy.detener)
                cascaron = self.iniciar_cascaron(extra={"MORVELA_PROXY": proxy.direccion})
                arnes.esperar(lambda: marcas(app), mensaje="la aplicación no cargó")
                self.assertTrue(proxy.destinos)
                self.assertEqual(set(proxy.destinos), {destino})
                cascaron.detener()
                app.detener()


if __name__ == "__main__":
    unittest.main()
