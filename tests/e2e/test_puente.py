"""The bridge script in the real shell: MorvelaWindows on the web application and nowhere else, a
saved file that lands in Downloads, window.open to another origin handed to the desktop's default
handler, and the health watch that brings the window to the no-connection form.

The page reports what it saw by posting it to its own server, as the notification tests do."""

import os
import re
import unittest
import urllib.parse

import arnes
from arnes import PRELUDIO, PruebaE2E, Salud

PAGINA_LOCAL = "morvela://app.morvela.invalid/index.html"
EXTERNA = "https://ejemplo.invalid/externa?a=1&b=%C3%B1"

PAGINA = """<!doctype html><meta charset="utf-8"><title>app</title><script>
""" + PRELUDIO + """
const mw = window.MorvelaWindows;
informar("miembros", mw ? { plataforma: mw.plataforma, version: mw.version, claves: Object.keys(mw) } : null);
mw.guardarArchivo("informe ñ.txt", new Blob(["hola ñ\\n"], { type: "text/plain" })).then(
  (ruta) => informar("guardado", { ok: true, ruta }),
  (error) => informar("guardado", { ok: false, error: error.message }));
informar("open", window.open("__EXTERNA__"));
</script>"""


class PruebaPuente(PruebaE2E):
    def servir(self, pagina):
        self.salud = Salud(200)
        self.abrir_en_la_app(pagina, salud=self.salud)
        return self.esperar_ventana("Morvela Lite")

    def mensajes_web(self):
        return [re.sub(r"^\+ *[0-9.]+s web: ", "", l) for l in self.lineas_log() if " web: " in l]

    def test_morvela_windows_en_la_aplicacion_guarda_en_descargas_y_abre_fuera(self):
        self.servir(PAGINA.replace("__EXTERNA__", EXTERNA))
        self.assertEqual(self.informe("miembros"), {
            "plataforma": "windows", "version": "1.0.0",
            "claves": ["plataforma", "version", "guardarArchivo", "notificar", "onNavegar", "buscarActualizacion",
                       "abrirExterno"],
        })
        self.assertIsNone(self.informe("open"))

        ruta = os.path.join(self.entorno.descargas, "informe ñ.txt")
        self.assertEqual(self.informe("guardado"), {"ok": True, "ruta": ruta})
        with open(ruta, "rb") as archivo:
            self.assertEqual(archivo.read(), "hola ñ\n".encode())
        self.assertEqual(self.esperar_abiertos(1), [[EXTERNA]])

        # The local page the window opened on runs no bridge: only the application said it was ready.
        self.esperar_linea_log("web: puente listo en /")
        self.assertEqual([m for m in self.mensajes_web() if m.startswith("puente listo")], ["puente listo en /"])

    def test_dos_sondeos_fallidos_llevan_al_formulario_sin_conexion(self):
        ventana = self.servir("<!doctype html><meta charset='utf-8'><title>app</title>"
                              "<style>html, body { margin: 0; height: 100%; background: #12a05c; }</style>")
        self.xdotool("mousemove", "0", "0")  # off the button, which would show its hover colour
        self.esperar_linea_log("web: puente listo en /")
        self.salud.fijar(503)

        volver = urllib.parse.quote(arnes.ORIGEN_APP + "/", safe="")
        # Two polls of a 20-second period, each of them late on a loaded machine.
        self.esperar_linea_log(f"sin conexión: mostrando {PAGINA_LOCAL}?modo=sinconexion&volver={volver}",
                               tiempo=3 * arnes.PLAZO)
        self.esperar_formulario_sin_conexion(ventana)
        mensajes = self.mensajes_web()
        self.assertEqual([m for m in mensajes if m.startswith("sin respuesta")],
                         ["sin respuesta de /health (1)", "sin respuesta de /health (2)"])
        # The polls came from the page, after the shell's own probe. The 20-second period itself
        # is the page tests' to check, on their fake clock; the server sees each poll after the
        # page's timer plus the poll's own delay, so only bounds that a loaded machine cannot
        # cross are asserted: not at once, and not never.
        sondeos = self.salud.llegadas[1:3]
        self.assertGreater(sondeos[1] - sondeos[0], 10.0)
        self.assertLess(sondeos[1] - sondeos[0], 80.0)


if __name__ == "__main__":
    unittest.main()
