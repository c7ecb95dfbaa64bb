"""The update offer in the real shell: a page of the web application asks for an update, the
download site offers a newer version with its installer, and the user answers the native dialog.

The installer is a small script that records its arguments; the shell must start it from the
update folder with "/ACTUALIZAR" "/RELANZAR" and then end with 0. The update thread's own check
comes 20 s after start; should it come during the test, it joins the page's run or shows the one
dialog the test answers, so either way a single dialog is open at a time."""

import hashlib
import json
import os
import unittest

import arnes
from arnes import PRELUDIO, PruebaE2E, Respuesta, esperar

TITULO = "Actualización de Morvela Lite"
NO_COINCIDE = "El instalador descargado no coincide con el publicado (SHA-256); no se instala."
VERSION = "1.2.0"
RUTA_MANIFIESTO = "/descargas/windows/version.json"
RUTA_INSTALADOR = "/descargas/windows/MorvelaLite_Setup_1.2.0.exe"

# Each call reports its outcome to the server that served the page, under its number.
PAGINA = """<!doctype html><meta charset="utf-8"><title>app</title><script>
""" + PRELUDIO + """
async function buscar(numero) {
  let salida;
  try {
    const valor = await window.__CASCARON__.invocar("buscar_actualizacion", {});
    salida = { ok: true, valor, claves: valor === null ? null : Object.keys(valor) };
  } catch (error) {
    salida = { ok: false, error: error instanceof Error ? error.message : String(error) };
  }
  await informar(numero, salida);
}
buscar(1).then(() => buscar(2));
</script>"""


class PruebaActualizacion(PruebaE2E):
    def setUp(self):
        super().setUp()
        self.argumentos = os.path.join(self.entorno.registros, "instalador.json")
        # Written whole under another name first, so that the test never reads half a file.
        self.instalador = (f"#!/usr/bin/python3\nimport json, os, sys\n"
                           f"open({self.argumentos!r} + '.tmp', 'w').write(json.dumps(sys.argv[1:]))\n"
                           f"os.replace({self.argumentos!r} + '.tmp', {self.argumentos!r})\n").encode()
        self.manifiesto = None

    def iniciar_con_oferta(self):
        self.descargas = self.servir_descargas()
        self.manifiesto = {"version": VERSION, "url": self.descargas.origen + RUTA_INSTALADOR,
                           "sha256": hashlib.sha256(self.instalador).hexdigest(), "notas": "  Arreglos\n"}
        self.descargas.fijar(RUTA_MANIFIESTO, Respuesta(json.dumps(self.manifiesto), tipo="application/json"))
        self.descargas.fijar(RUTA_INSTALADOR, Respuesta(self.instalador, tipo="application/octet-stream"))
        self.abrir_en_la_app(PAGINA)

    def responder_dialogo(self, *teclas):
        dialogo = self.esperar_ventana(TITULO)
        self.enviar_teclas(*teclas, ventana=dialogo)
        esperar(lambda: not self.ventanas(TITULO), mensaje="el diálogo sigue abierto")

    def test_despues_resuelve_con_el_manifiesto_y_actualizar_inicia_el_instalador_y_sale(self):
        self.iniciar_con_oferta()

        # The second button: one step along from the first, which has the focus.
        self.responder_dialogo("Tab", "space")
        primero = self.informe(1)
        self.assertEqual(primero["ok"], True, primero)
        self.assertEqual(primero["valor"], {"version": VERSION, "url": self.manifiesto["url"],
                                            "sha256": self.manifiesto["sha256"], "bytes": 0,
                                            "notas": "  Arreglos\n", "publicada": ""})
        self.assertEqual(primero["claves"], ["version", "url", "sha256", "bytes", "notas", "publicada"])
        self.assertFalse(os.path.exists(self.argumentos))
        self.assertIsNone(self.cascaron.codigo)

        # The first button is the default one.
        self.responder_dialogo("Return")
        self.assertEqual(self.cascaron.esperar_fin(), 0)
        esperar(lambda: os.path.exists(self.argumentos), mensaje="el instalador no se inició")
        with open(self.argumentos, encoding="utf-8") as archivo:
            self.assertEqual(json.load(archivo), ["/ACTUALIZAR", "/RELANZAR"])
        # One download: the second offer found the verified installer in the update folder.
        self.assertEqual(len(self.descargas.peticiones_a(RUTA_INSTALADOR)), 1)

    def test_un_instalador_cambiado_con_el_dialogo_abierto_no_se_inicia(self):
        self.iniciar_con_oferta()
        dialogo = self.esperar_ventana(TITULO)

        # While the user reads the offer, something else puts its own program under the verified
        # installer's name.
        suplantado = os.path.join(self.entorno.registros, "suplantado")
        carpeta = os.path.join(self.entorno.localappdata, "Olvex Software", "Morvela Lite", "actualizaciones")
        instalador = os.path.join(carpeta, f"MorvelaLite_Setup_{VERSION}.exe")
        otro = os.path.join(carpeta, "otro")
        with open(otro, "w", encoding="utf-8") as archivo:
            archivo.write(f"#!/usr/bin/python3\nopen({suplantado!r}, 'w').write('x')\n")
        os.chmod(otro, 0o700)
        os.replace(otro, instalador)

        self.enviar_teclas("Return", ventana=dialogo)
        # Whichever comes first: the page's answer, or a sign that something was started.
        esperar(lambda: self.app.peticiones_a("/resultado/1") or os.path.exists(suplantado)
                or self.cascaron.codigo is not None, mensaje="la oferta no terminó")
        self.assertFalse(os.path.exists(suplantado))
        self.assertIsNone(self.cascaron.codigo)
        self.assertEqual(self.informe(1), {"ok": False, "error": NO_COINCIDE})
        self.esperar_linea_log(f"actualización: el instalador {instalador} cambió después de verificarlo; no se inicia")
        self.assertFalse(os.path.exists(self.argumentos))

    def test_el_hilo_de_actualizaciones_consulta_a_los_veinte_segundos_y_lo_anota(self):
        descargas = self.servir_descargas()
        descargas.fijar(RUTA_MANIFIESTO, Respuesta(json.dumps({"version": "1.0.0", "url": "x", "sha256": "y"}),
                                                   tipo="application/json"))
        self.iniciar_cascaron(log=True)
        # The update thread's own 20 s come on top of the one deadline.
        linea = self.esperar_linea_log("actualización: al día", tiempo=20 + arnes.PLAZO)
        # The log's clock starts with the start-up line.
        self.assertGreaterEqual(float(linea.split("s ", 1)[0].lstrip("+ ")), 19.5, linea)
        self.assertEqual(len(descargas.peticiones_a(RUTA_MANIFIESTO)), 1)
        self.assertFalse(self.ventanas(TITULO))


if __name__ == "__main__":
    unittest.main()
