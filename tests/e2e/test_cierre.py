"""Closing window main while work is still under way: a command waiting for the network, a file
being saved, a download, the update offer's dialog. Each time the process must end, with 0, and
leave nothing half-written under a name the user would open.

The window is closed as a user closes it (WM_DELETE_WINDOW). A server that holds a request keeps
it until the test ends, so that the work is still pending when the window goes."""

import hashlib
import json
import os
import threading
import unittest

import arnes
from arnes import PruebaE2E, Respuesta, esperar, pedir_cierre

TITULO = "Morvela Lite"
TITULO_DIALOGO = "Actualización de Morvela Lite"
RUTA_MANIFIESTO = "/descargas/windows/version.json"
RUTA_INSTALADOR = "/descargas/windows/MorvelaLite_Setup_1.2.0.exe"
NOMBRE = "informe.pdf"

# A page of the web application that reports to its server before it starts its work.
PAGINA_BUSCA = """<!doctype html><meta charset="utf-8"><title>app</title><script>
fetch("/empezado").then(() => window.__CASCARON__.invocar("buscar_actualizacion", {}));
</script>"""

# 48 MiB of bytes that are not all alike, saved through MorvelaWindows.
MIB_GUARDADOS = 48
PAGINA_GUARDA = """<!doctype html><meta charset="utf-8"><title>app</title><script>
const bytes = new Uint8Array(%d * 1024 * 1024);
for (let i = 0; i < bytes.length; i += 4096) bytes[i] = (i / 4096) %% 251;
fetch("/empezado").then(() => MorvelaWindows.guardarArchivo("%s", new Blob([bytes])));
</script>""" % (MIB_GUARDADOS, NOMBRE)


def contenido_guardado():
    bytes_ = bytearray(MIB_GUARDADOS * 1024 * 1024)
    for i in range(0, len(bytes_), 4096):
        bytes_[i] = (i // 4096) % 251
    return bytes(bytes_)


PAGINA_DESCARGA = """<!doctype html><meta charset="utf-8"><title>app</title>
<script>onload = () => { location.href = "/archivo"; };</script>"""


class PruebaCierre(PruebaE2E):
    def setUp(self):
        super().setUp()
        # Held requests wait for this, which the end of the test sets.
        self.soltar = threading.Event()
        self.addCleanup(self.soltar.set)

    def retenida(self, peticion):
        """A handler that holds its request until the test ends and then answers nothing: the
        client is gone by then."""
        self.soltar.wait()
        return None

    def servir(self, paginas):
        app = self.servir_app()
        app.fijar("/health", Respuesta("ok", tipo="text/plain"))
        app.fijar("/favicon.ico", Respuesta(b"", estado=204))
        app.fijar("/empezado", Respuesta("", tipo="text/plain"))
        for ruta, respuesta in paginas.items():
            app.fijar(ruta, respuesta)
        return app

    def cerrar(self, cascaron):
        """Closes window main and answers the exit code once the process, and the web engine's
        processes it leaves to end on their own, have ended."""
        pedir_cierre(self.pantalla.display, self.esperar_ventana(TITULO))
        codigo = cascaron.esperar_fin()
        self.esperar_huerfanos()
        esperar(lambda: not self.ventanas(".", exacto=False), mensaje="queda una ventana en la pantalla")
        return codigo

    def test_cerrar_con_un_comando_que_espera_a_la_red_acaba_con_0(self):
        casos = {
            # The local page's probe: /health takes the request and does not answer.
            "probar_conexion": ({"/health": self.retenida}, "/health", None),
            # The page's update check: the manifest is asked for and does not come.
            "buscar_actualizacion": ({"/": PAGINA_BUSCA}, RUTA_MANIFIESTO, self.retenida),
        }
        for comando, (paginas, pendiente, manifiesto) in casos.items():
            with self.subTest(comando):
                app = self.servir(paginas)
                servidor = app
                if manifiesto is not None:
                    servidor = self.servir_descargas()
                    servidor.fijar(RUTA_MANIFIESTO, manifiesto)
                cascaron = self.iniciar_cascaron(log=True)
                esperar(lambda: servidor.peticiones_a(pendiente), mensaje=f"{pendiente} no llegó al servidor")
                self.assertEqual(self.cerrar(cascaron), 0)
                app.detener()
                servidor.detener()

    def test_cerrar_mientras_se_guarda_un_archivo_no_deja_medio_archivo(self):
        app = self.servir({"/": PAGINA_GUARDA})
        cascaron = self.iniciar_cascaron(log=True)
        esperar(lambda: app.peticiones_a("/empezado"), mensaje="la página no empezó a guardar")
        self.assertEqual(self.cerrar(cascaron), 0)
        # Either the whole file made it before the window went, or nothing did.
        guardados = os.listdir(self.entorno.descargas)
        self.assertIn(guardados, ([], [NOMBRE]))
        if guardados:
            with open(os.path.join(self.entorno.descargas, NOMBRE), "rb") as archivo:
                self.assertEqual(hashlib.sha256(archivo.read()).hexdigest(),
                                 hashlib.sha256(contenido_guardado()).hexdigest())

    def test_cerrar_durante_una_descarga_no_deja_medio_archivo_con_su_nombre(self):
        def descarga(peticion):
            # Its headers and a first piece, then nothing until the test ends.
            atendedor = peticion.atendedor
            atendedor.send_response(200)
            atendedor.send_header("Content-Type", "application/octet-stream")
            atendedor.send_header("Content-Disposition", f'attachment; filename="{NOMBRE}"')
            atendedor.send_header("Content-Length", str(50 * 1024 * 1024))
            atendedor.end_headers()
            atendedor.wfile.write(b"x" * 65536)
            atendedor.wfile.flush()
            self.soltar.wait()
            atendedor.close_connection = True

        self.servir({"/": PAGINA_DESCARGA, "/archivo": descarga})
        cascaron = self.iniciar_cascaron(log=True)
        # The download rule reserves the name in Downloads before the engine writes into it.
        esperar(lambda: os.listdir(self.entorno.descargas), mensaje="la descarga no empezó")
        self.assertEqual(self.cerrar(cascaron), 0)
        self.assertEqual(os.listdir(self.entorno.descargas), [])
        self.assertFalse([l for l in self.lineas_log() if "descarga terminada ok=true" in l])

    def test_cerrar_con_el_dialogo_de_actualizacion_abierto_acaba_con_0(self):
        instalador = b"#!/bin/sh\nexit 0\n"
        descargas = self.servir_descargas()
        descargas.fijar(RUTA_MANIFIESTO, Respuesta(json.dumps({
            "version": "1.2.0", "url": descargas.origen + RUTA_INSTALADOR,
            "sha256": hashlib.sha256(instalador).hexdigest()}), tipo="application/json"))
        descargas.fijar(RUTA_INSTALADOR, Respuesta(instalador, tipo="application/octet-stream"))
        self.servir({"/": PAGINA_BUSCA})
        cascaron = self.iniciar_cascaron(log=True)
        self.esperar_ventana(TITULO_DIALOGO)
        self.assertEqual(self.cerrar(cascaron), 0)
        # The declined offer's verified installer may stay; nothing else is started.
        carpeta = os.path.join(self.entorno.localappdata, "Olvex Software", "Morvela Lite", "actualizaciones")
        self.assertEqual([n for n in os.listdir(carpeta) if not n.startswith("MorvelaLite_Setup_1.2.0.exe")], [])


if __name__ == "__main__":
    unittest.main()
