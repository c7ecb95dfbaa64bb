"""Start-up as a user meets it: the one window on the embedded page, the start-up line, the
notification identity in the registry, a second start that only brings the running window
forward, and closing the window."""

import os
import re
import shutil
import signal
import subprocess
import unittest

import arnes
from arnes import PruebaE2E, PruebaE2ESinBus, esperar, pedir_cierre

TITULO = "Morvela Lite"
LINEA_ARRANQUE = "Morvela Lite para Windows 1.0.0 iniciado"
CLAVE_IDENTIDAD = "Software\\Classes\\AppUserModelId\\" + arnes.ID_APLICACION
# No "icono.png" stands beside the test build's binary, so the build's own artwork is registered.
ICONO_DEL_PROYECTO = os.path.join(arnes.RAIZ, "icons", "128x128.png")


def fondo_de_la_pagina_local():
    """The body's background colour of the embedded local page, as "#rrggbb"."""
    with open(os.path.join(arnes.RAIZ, "ui", "index.html"), encoding="utf-8") as archivo:
        hallado = re.search(r"\bbody\s*\{[^}]*?background(?:-color)?\s*:\s*(#[0-9a-fA-F]{6})\b", archivo.read())
    if not hallado:
        raise AssertionError("ui/index.html no da al cuerpo un color de fondo #rrggbb")
    return hallado.group(1).lower()


class _Comun:
    def color_en(self, x, y):
        """The colour of one pixel of the display, as "#rrggbb"."""
        hecho = subprocess.run(["/usr/bin/import", "-display", self.pantalla.display, "-window", "root",
                                "-crop", f"1x1+{x}+{y}", "txt:-"], env=self.variables(), capture_output=True,
                               text=True, timeout=30)
        hallado = re.search(r"srgba?\((\d+),(\d+),(\d+)", hecho.stdout)
        return "#" + "".join(f"{int(c):02x}" for c in hallado.groups()) if hallado else None

    def ventanas_visibles(self):
        """Every visible top-level window on the display, whatever its name."""
        raiz = self.xdotool("search", "--maxdepth", "0", "--name", "").stdout.split()
        hecho = self.xdotool("search", "--maxdepth", "1", "--onlyvisible", "--name", "")
        return sorted(int(i) for i in hecho.stdout.split() if i not in raiz)

    def cerrar_y_esperar_fin(self, cascaron, ventana):
        pedir_cierre(self.pantalla.display, ventana)
        return cascaron.esperar_fin()

    def entrega_llega(self, ventana):
        """A later start ends with 0 and the running instance brings its hidden window back: the
        exit code alone proves nothing, as a later start ends with 0 whether or not the hand-over
        was delivered."""
        self.xdotool("windowunmap", "--sync", ventana)
        otro = self.iniciar_cascaron(log=True)
        self.assertEqual(otro.esperar_fin(), 0)
        esperar(lambda: ventana in self.ventanas_visibles(), mensaje="la ventana no volvió a mostrarse")
        self.assertEqual([l for l in otro.lineas() if "[cascaron]" in l], [])


class _SegundoArranque(_Comun):
    """What a second start must do, with a session bus and without one alike."""

    def lineas_sin_actualizacion(self):
        """The log without the update thread's line, which comes 20 s after the first start on
        its own schedule, whatever a second start does."""
        return [linea for linea in self.lineas_log() if "actualización: " not in linea]

    def test_un_segundo_arranque_trae_la_ventana_y_acaba_con_0_sin_escribir_nada(self):
        primero = self.iniciar_cascaron(log=True)
        ventana = self.esperar_ventana(TITULO)
        # The first load's line is the last one the first start writes on its own.
        self.esperar_linea_log("página local: ")
        visibles = self.ventanas_visibles()
        # Taking the registry away shows whether a later start writes it again.
        shutil.rmtree(os.path.join(self.entorno.configuracion, arnes.ID_APLICACION, "registro"))

        casos = (
            ("sin argumentos", []),
            ("con archivos y direcciones", ["archivo.txt", arnes.ORIGEN_APP + "/panel?x=1", "-h", "--nada=1"]),
            # The toolkit's own option parser knows this one; the shell reads no argument at all.
            ("con una opción del conjunto de herramientas", ["--gapplication-service"]),
        )
        for nombre, argumentos in casos:
            with self.subTest(nombre):
                # Xvfb has no window manager to minimise a window, and an iconified window is an
                # unmapped one: unmapping is what minimising does to it.
                self.xdotool("windowunmap", "--sync", ventana)
                self.assertNotIn(ventana, self.ventanas_visibles())
                antes = self.lineas_sin_actualizacion()

                segundo = self.iniciar_cascaron(*argumentos, log=True, directorio=self.entorno.home)
                self.assertEqual(segundo.esperar_fin(), 0)

                esperar(lambda: ventana in self.ventanas_visibles(), mensaje="la ventana no volvió a mostrarse")
                self.assertEqual(self.ventanas_visibles(), visibles, "no se abre otra ventana")
                self.assertEqual([l for l in segundo.lineas() if "[cascaron]" in l], [])
                self.assertEqual(self.lineas_sin_actualizacion(), antes)
                self.assertIsNone(self.leer_registro(CLAVE_IDENTIDAD))
                self.assertIsNone(primero.codigo, "la primera instancia sigue en marcha")

        self.assertEqual(self.cerrar_y_esperar_fin(primero, ventana), 0)

    def test_dos_arranques_a_la_vez_dejan_una_instancia_con_una_ventana(self):
        # The second start comes before the first has a window, a bus name or a socket: the two
        # settle it between them, and whichever turns out second hands over and ends with 0.
        arranques = [self.iniciar_cascaron(log=True), self.iniciar_cascaron(log=True)]
        acabado = esperar(lambda: next((a for a in arranques if a.codigo is not None), None),
                          mensaje="ninguno de los dos arranques acabó")
        self.assertEqual(acabado.codigo, 0)
        (sigue,) = [a for a in arranques if a is not acabado]
        ventana = self.esperar_ventana(TITULO)
        self.esperar_linea_log("página local: ")
        self.assertIsNone(sigue.codigo)
        self.assertEqual(self.ventanas_visibles(), [ventana])
        self.assertEqual([l for l in self.lineas_log() if LINEA_ARRANQUE in l], ["+    0.0s " + LINEA_ARRANQUE])
        self.assertEqual([l for l in acabado.lineas() if "[cascaron]" in l], [])

        self.entrega_llega(ventana)
        self.assertEqual(self.cerrar_y_esperar_fin(sigue, ventana), 0)

    def test_tras_caerse_la_primera_instancia_la_siguiente_arranca_y_atiende_a_las_demas(self):
        primero = self.iniciar_cascaron(log=True)
        self.esperar_ventana(TITULO)
        self.esperar_linea_log("página local: ")
        primero.popen.send_signal(signal.SIGKILL)
        self.assertEqual(primero.esperar_fin(), -signal.SIGKILL)
        esperar(lambda: not self.ventanas(TITULO), mensaje="la ventana de la instancia caída sigue en la pantalla")
        if not self.con_bus:
            # What the crash leaves behind: the lock went with the process, its socket stays.
            socket = os.path.join(self.entorno.runtime, arnes.ID_APLICACION + ".instancia.sock")
            self.assertTrue(os.path.exists(socket), socket)

        segundo = self.iniciar_cascaron(log=True)
        ventana = self.esperar_ventana(TITULO)
        self.assertIsNone(segundo.codigo)
        self.entrega_llega(ventana)
        self.assertIsNone(segundo.codigo)
        self.assertEqual(self.cerrar_y_esperar_fin(segundo, ventana), 0)


class PruebaArranque(_SegundoArranque, PruebaE2E):
    def test_arranca_en_una_ventana_con_la_pagina_local_y_cerrarla_acaba_con_0(self):
        cascaron = self.iniciar_cascaron(log=True)
        ventana = self.esperar_ventana(TITULO)
        self.assertEqual(self.ventanas_visibles(), [ventana])
        # Without a window manager the X window is the inner area, centred on the 1600 × 1200 screen.
        self.assertEqual(self.geometria(ventana), {"x": 200, "y": 200, "ancho": 1200, "alto": 800})

        self.esperar_linea_log(LINEA_ARRANQUE)
        self.assertEqual(self.lineas_log()[0], "+    0.0s " + LINEA_ARRANQUE)
        self.assertIn("[cascaron] " + LINEA_ARRANQUE, cascaron.lineas())
        cargada = self.esperar_linea_log("página local: ")
        self.assertTrue(cargada.endswith("/index.html"), cargada)
        self.assertFalse(cargada.split("página local: ", 1)[1].startswith(arnes.ORIGEN_APP), cargada)
        fondo = fondo_de_la_pagina_local()
        esperar(lambda: self.color_en(210, 210) == fondo, mensaje=f"la ventana no pinta el fondo {fondo} de la página")

        self.assertEqual(self.leer_registro(CLAVE_IDENTIDAD), {
            "DisplayName": "Morvela Lite", "IconBackgroundColor": "FF2563EB", "IconUri": ICONO_DEL_PROYECTO})

        self.assertEqual(self.cerrar_y_esperar_fin(cascaron, ventana), 0)

    def test_con_argumentos_y_sin_morvela_log_arranca_igual_y_no_escribe_archivo(self):
        cascaron = self.iniciar_cascaron("--gapplication-service", "archivo.txt", "-h")
        ventana = self.esperar_ventana(TITULO)
        cascaron.esperar_linea("[cascaron] " + LINEA_ARRANQUE)
        cascaron.esperar_linea("[cascaron] página local: ")
        self.assertEqual(os.listdir(self.entorno.localappdata), [], "sin MORVELA_LOG no se crea ninguna carpeta")
        self.assertEqual(self.cerrar_y_esperar_fin(cascaron, ventana), 0)


class PruebaArranqueSinBus(_SegundoArranque, PruebaE2ESinBus):
    pass


if __name__ == "__main__":
    unittest.main()
