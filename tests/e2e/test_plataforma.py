"""The GTK platform layer in the real binary, beyond what start-up's tests see: window main's
minimum size and icon, sessions side by side, the hooks that the window rules rely on, downloads,
the engine's stored data and its proxy."""

import json
import os
import select
import socket
import struct
import subprocess
import threading
import time
import unittest
import urllib.parse

import arnes
from arnes import PruebaE2E, PruebaE2ESinBus, Respuesta
from test_arranque import pedir_cierre

APP = arnes.ORIGEN_APP
OTRO_ORIGEN = arnes.ORIGEN_DESCARGAS


def servir_app_con(prueba, pagina, cabeceras=None):
    """The web application: /health answers, so the local page enters it, and / is `pagina`."""
    app = prueba.servir_app()
    app.fijar("/health", Respuesta("ok", tipo="text/plain"))
    app.fijar("/", Respuesta(pagina, cabeceras=cabeceras))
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
        arnes.esperar(lambda: len(self.ventanas("Morvela Lite")) == 2, 20, "la otra sesión no abrió su ventana")
        self.assertIsNone(segundo.codigo)


# The page of the web application that drives the window's hooks. The top frame navigates away
# (to another origin, to mailto:) and must stay; the iframe of another origin loads and offers a
# window.open from a click (the top frame's own window.open belongs to the bridge script).
PAGINA_REGLAS = """<!doctype html><html><body style="margin:0">
<iframe id="marco" src="%(marco)s" style="position:absolute;left:0;top:0;width:300px;height:100px;border:0"></iframe>
<a href="%(app)s/en-blanco" target="_blank"
   style="position:absolute;left:0;top:150px;width:300px;height:100px;display:block">nueva</a>
<script>
const destinos = ["%(otro)s/otra", "mailto:ana@ejemplo.invalid?subject=Hola"];
function marca(texto) { return fetch("/marca?" + encodeURIComponent(texto)); }
document.getElementById("marco").addEventListener("load", async () => {
  for (const destino of destinos) {
    location.href = destino;
    await new Promise(r => setTimeout(r, 1500));
    await marca("sigue tras " + destino);
  }
  await marca("listo");
});
</script></body></html>"""

MARCO = """<!doctype html><body style="margin:0">
<button style="width:300px;height:100px" onclick="window.open('%s/ventana')">abrir</button></body>"""


class Reglas(PruebaE2E):
    def test_la_ventana_se_queda_y_cada_peticion_sale_una_vez(self):
        otro = arnes.ServidorHttps(APP.rsplit(":", 1)[0] + ":0")
        self.addCleanup(otro.detener)
        origen_marco = APP.rsplit(":", 1)[0] + ":%d" % otro._servidor.server_address[1]
        otro.fijar("/marco", MARCO % OTRO_ORIGEN)
        app = servir_app_con(self, PAGINA_REGLAS % {"marco": origen_marco + "/marco", "app": APP, "otro": OTRO_ORIGEN})

        self.iniciar_cascaron()
        ventana = self.esperar_ventana("Morvela Lite")
        arnes.esperar(lambda: "listo" in marcas(app), 30, "la página no terminó sus navegaciones")
        self.assertEqual(marcas(app), [f"sigue tras {OTRO_ORIGEN}/otra",
                                       "sigue tras mailto:ana@ejemplo.invalid?subject=Hola", "listo"])
        self.assertEqual(len(otro.peticiones_a("/marco")), 1, "the iframe of another origin loads, once")

        for y in (50, 200):  # the iframe's window.open, then the top frame's target=_blank link
            self.xdotool("mousemove", "--window", ventana, 150, y, "click", "1")
            time.sleep(1)
        esperados = [[f"{OTRO_ORIGEN}/otra"], ["mailto:ana@ejemplo.invalid?subject=Hola"],
                     [f"{OTRO_ORIGEN}/ventana"], [f"{APP}/en-blanco"]]
        self.assertEqual(self.esperar_abiertos(4), esperados)
        time.sleep(1)
        self.assertEqual(self.abiertos(), esperados, "each request reaches the handler once")
        self.assertEqual(self.ventanas("Morvela Lite"), [ventana])
        self.assertEqual(app.peticiones_a("/en-blanco"), [])


def cortada(peticion):
    """Announces 100000 bytes, sends 1000 and closes the connection."""
    atendedor = peticion.atendedor
    atendedor.send_response(200)
    atendedor.send_header("Content-Type", "application/octet-stream")
    atendedor.send_header("Content-Disposition", 'attachment; filename="cortada.bin"')
    atendedor.send_header("Content-Length", "100000")
    atendedor.end_headers()
    atendedor.wfile.write(b"x" * 1000)
    atendedor.wfile.flush()
    atendedor.close_connection = True
    atendedor.connection.shutdown(socket.SHUT_RDWR)


class Descargas(PruebaE2E):
    def _descargar(self, ruta, respuesta):
        app = servir_app_con(self, "<!doctype html><script>setTimeout(() => location.href = '%s', 300)</script>" % ruta)
        app.fijar(ruta, respuesta)
        self.iniciar_cascaron(log=True)
        return app

    def test_una_descarga_llega_a_descargas_con_un_nombre_libre_y_se_muestra(self):
        # The engine's proposal already turns ":" into "_"; that name is taken, so the next is used.
        ocupado = os.path.join(self.entorno.descargas, "in_forme.pdf")
        with open(ocupado, "wb") as previo:
            previo.write(b"de antes")
        self._descargar("/informe", Respuesta(b"%PDF-1.4 contenido", tipo="application/pdf",
                                              cabeceras={"Content-Disposition": 'attachment; filename="in:forme.pdf"'}))
        linea = self.esperar_linea_log("descarga terminada", 30)
        destino = os.path.join(self.entorno.descargas, "in_forme (2).pdf")
        self.assertIn(f'descarga terminada ok=true Some("{destino}")', linea)
        with open(destino, "rb") as archivo:
            self.assertEqual(archivo.read(), b"%PDF-1.4 contenido")
        with open(ocupado, "rb") as previo:
            self.assertEqual(previo.read(), b"de antes")
        arnes.esperar(lambda: self.falsos.elementos_mostrados(), 10, "no se pidió mostrar el archivo")
        self.assertEqual([m["uris"] for m in self.falsos.elementos_mostrados()],
                         [["file://" + destino.replace(" ", "%20")]])

    def test_una_descarga_cortada_es_un_fallo_y_no_deja_archivo(self):
        self._descargar("/cortada", cortada)
        linea = self.esperar_linea_log("descarga terminada", 30)
        self.assertIn("descarga terminada ok=false", linea)
        time.sleep(1)
        self.assertEqual(os.listdir(self.entorno.descargas), [])
        self.assertEqual(self.falsos.elementos_mostrados(), [])


# Sets a persistent cookie through the response and a value in local storage, and reports both
# as they were when the page loaded.
PAGINA_DATOS = """<!doctype html><script>
const antes = localStorage.getItem("clave");
localStorage.setItem("clave", "guardada");
fetch("/marca?" + encodeURIComponent(JSON.stringify({almacen: antes, cookie: document.cookie})));
</script>"""


class DatosDelMotor(PruebaE2E):
    def test_cookies_y_almacen_local_sobreviven_a_un_nuevo_arranque(self):
        app = servir_app_con(self, PAGINA_DATOS, cabeceras={"Set-Cookie": "sesion=abc; Max-Age=3600; Secure; Path=/"})
        for vuelta in range(2):
            cascaron = self.iniciar_cascaron()
            try:
                arnes.esperar(lambda: len(marcas(app)) > vuelta, 30, "la aplicación no cargó")
            except AssertionError:
                print("\n".join(cascaron.lineas()), [p.objetivo for p in app.peticiones])
                raise
            time.sleep(1)  # the engine writes local storage a moment after the change
            pedir_cierre(self.pantalla.display, self.esperar_ventana("Morvela Lite"))
            self.assertEqual(cascaron.esperar_fin(10), 0)
        informes = [json.loads(m) for m in marcas(app)]
        self.assertEqual(informes[0], {"almacen": None, "cookie": "sesion=abc"})
        self.assertEqual(informes[1], {"almacen": "guardada", "cookie": "sesion=abc"})
        self.assertEqual(app.peticiones_a("/")[1].cabeceras.get("Cookie"), "sesion=abc")
        for carpeta in (self.entorno.datos, self.entorno.cache):
            self.assertTrue(os.path.isdir(os.path.join(carpeta, arnes.ID_APLICACION)))


class ProxyDePrueba:
    """A loopback proxy that records what it was asked to reach: HTTP CONNECT or SOCKS5."""

    def __init__(self, tipo):
        self.tipo = tipo
        self.destinos = []
        self._escucha = socket.create_server(("127.0.0.1", 0))
        self.direccion = f"{tipo}://127.0.0.1:{self._escucha.getsockname()[1]}"
        threading.Thread(target=self._aceptar, daemon=True).start()

    def _aceptar(self):
        while True:
            try:
                cliente, _ = self._escucha.accept()
            except OSError:
                return
            threading.Thread(target=self._atender, args=(cliente,), daemon=True).start()

    def _leer(self, cliente, cuantos):
        datos = b""
        while len(datos) < cuantos:
            trozo = cliente.recv(cuantos - len(datos))
            if not trozo:
                raise OSError("cerrado")
            datos += trozo
        return datos

    def _atender(self, cliente):
        try:
            if self.tipo == "http":
                datos = b""
                while b"\r\n\r\n" not in datos:
                    datos += self._leer(cliente, 1)
                metodo, destino = datos.split(b"\r\n")[0].decode().split(" ")[:2]
                self.destinos.append(destino)
                if metodo != "CONNECT":
                    return cliente.close()
                host, puerto = destino.rsplit(":", 1)
                cliente.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            else:
                _, metodos = self._leer(cliente, 2)
                self._leer(cliente, metodos)
                cliente.sendall(b"\x05\x00")
                _, _, _, tipo = self._leer(cliente, 4)
                if tipo == 1:
                    host = socket.inet_ntoa(self._leer(cliente, 4))
                else:
                    host = self._leer(cliente, self._leer(cliente, 1)[0]).decode()
                puerto = struct.unpack(">H", self._leer(cliente, 2))[0]
                self.destinos.append(f"{host}:{puerto}")
                cliente.sendall(b"\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00")
            remoto = socket.create_connection((host, int(puerto)))
        except OSError:
            return cliente.close()
        with cliente, remoto:
            try:
                while True:
                    listos, _, _ = select.select([cliente, remoto], [], [], 30)
                    if not listos:
                        return
                    for lado in listos:
                        datos = lado.recv(65536)
                        if not datos:
                            return
                        (remoto if lado is cliente else cliente).sendall(datos)
            except OSError:
                return  # either side went away

    def detener(self):
        self._escucha.close()


class Proxy(PruebaE2E):
    def test_el_motor_va_por_el_proxy_http_o_socks5(self):
        destino = APP.split("://", 1)[1]
        for tipo in ("http", "socks5"):
            with self.subTest(tipo=tipo):
                app = servir_app_con(self, "<!doctype html><script>fetch('/marca?cargada')</script>")
                proxy = ProxyDePrueba(tipo)
                self.addCleanup(proxy.detener)
                cascaron = self.iniciar_cascaron(extra={"MORVELA_PROXY": proxy.direccion})
                arnes.esperar(lambda: marcas(app), 30, "la aplicación no cargó")
                self.assertTrue(proxy.destinos)
                self.assertEqual(set(proxy.destinos), {destino})
                cascaron.detener()
                app.detener()


if __name__ == "__main__":
    unittest.main()
