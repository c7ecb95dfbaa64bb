"""The display: an Xvfb of the test's own, and what a test does on it with xdotool."""

import array
import ctypes
import os
import re
import subprocess
import time

from .configuracion import PLAZO, esperar, leer_linea
from .procesos import terminar_popen

class Pantalla:
    """An Xvfb of our own; -displayfd lets the server pick a free display and tell us which."""

    def __init__(self, registro, tamano="1600x1200x24"):
        lectura, escritura = os.pipe()
        with open(registro, "wb") as salida:
            self.proceso = subprocess.Popen(
                ["Xvfb", "-displayfd", str(escritura), "-screen", "0", tamano, "-nolisten", "tcp", "-noreset"],
                pass_fds=(escritura,), stdin=subprocess.DEVNULL, stdout=salida, stderr=salida)
        os.close(escritura)
        try:
            self.display = ":" + leer_linea(lectura, PLAZO, "Xvfb")
        except AssertionError:
            self.detener()
            raise
        finally:
            os.close(lectura)

    def detener(self):
        terminar_popen(self.proceso)


def _expresion_exacta(texto):
    """An extended regular expression (xdotool's kind) that matches exactly `texto`."""
    return "^" + re.sub(r"([.^$*+?()\[\]{}|\\])", r"\\\1", texto) + "$"


class _EventoCliente(ctypes.Structure):
    # XClientMessageEvent, padded to the size of the XEvent union (24 longs).
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5), ("relleno", ctypes.c_long * 12)]


def pedir_cierre(pantalla, ventana):
    """Sends WM_DELETE_WINDOW, which is what a window manager sends when the user clicks the close
    button. Xvfb runs no window manager, and `xdotool windowclose` destroys the X window behind the
    toolkit's back instead, which a real user cannot do."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    conexion = x11.XOpenDisplay(pantalla.encode())
    if not conexion:
        raise AssertionError(f"no se pudo abrir la pantalla {pantalla}")
    try:
        evento = _EventoCliente(type=33, send_event=1, display=conexion, window=ventana, format=32,
                                message_type=x11.XInternAtom(conexion, b"WM_PROTOCOLS", 0))
        evento.l[0] = x11.XInternAtom(conexion, b"WM_DELETE_WINDOW", 0)
        if not x11.XSendEvent(conexion, ventana, 0, 0, ctypes.byref(evento)):
            raise AssertionError("XSendEvent no envió WM_DELETE_WINDOW")
        x11.XFlush(conexion)
    finally:
        x11.XCloseDisplay(conexion)


class MetodosPantalla:
    """What a test does on its display; a part of PruebaE2E."""

    def xdotool(self, *argumentos, tiempo=PLAZO):
        try:
            hecho = subprocess.run(["xdotool", *map(str, argumentos)], env=self.variables(), capture_output=True,
                                   text=True, timeout=tiempo)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"xdotool {' '.join(map(str, argumentos))}: sin respuesta en {tiempo:g} s") from None
        return hecho

    def esperar_ventana(self, nombre, tiempo=PLAZO, exacto=True):
        """The id of a visible window named `nombre` (a regular expression when not `exacto`).
        xdotool's own --sync fails outright when a window it found is destroyed under it (a
        closing window of another start), so the search is repeated until the deadline."""
        patron = _expresion_exacta(nombre) if exacto else nombre
        ultimo = []

        def buscar():
            hecho = self.xdotool("search", "--onlyvisible", "--name", patron, tiempo=tiempo)
            ultimo[:] = [hecho.stderr.strip()]
            ids = hecho.stdout.split()
            return int(ids[0]) if hecho.returncode == 0 and ids else None

        try:
            return esperar(buscar, tiempo, f"ninguna ventana {nombre!r}")
        except AssertionError as error:
            raise AssertionError(f"{error}: {ultimo[0] if ultimo else ''}") from None

    def ventanas(self, nombre, exacto=True):
        """The ids of the visible windows named `nombre`, now, without waiting."""
        patron = _expresion_exacta(nombre) if exacto else nombre
        return [int(i) for i in self.xdotool("search", "--onlyvisible", "--name", patron).stdout.split()]

    def geometria(self, ventana):
        """{'x', 'y', 'ancho', 'alto'} of a window, from xdotool getwindowgeometry."""
        hecho = self.xdotool("getwindowgeometry", "--shell", ventana)
        valores = dict(linea.split("=", 1) for linea in hecho.stdout.split() if "=" in linea)
        return {"x": int(valores["X"]), "y": int(valores["Y"]), "ancho": int(valores["WIDTH"]),
                "alto": int(valores["HEIGHT"])}

    def enfocar(self, ventana):
        self.xdotool("windowfocus", "--sync", ventana)

    def enviar_teclas(self, *teclas, ventana=None):
        """Sends key names (xdotool's, like "Return" or "ctrl+w"), after focusing `ventana` if given."""
        if ventana is not None:
            self.enfocar(ventana)
        self.xdotool("key", "--delay", "30", *teclas)

    def escribir_texto(self, texto, ventana=None):
        if ventana is not None:
            self.enfocar(ventana)
        self.xdotool("type", "--delay", "20", texto)

    def captura(self, ruta=None):
        """A PNG of the whole display; by default in the test's folder, which goes when the test ends."""
        ruta = ruta or os.path.join(self.entorno.base, f"captura-{time.monotonic_ns()}.png")
        subprocess.run(["/usr/bin/import", "-display", self.pantalla.display, "-window", "root", ruta],
                       env=self.variables(), check=True, capture_output=True, timeout=30)
        return ruta


    def pixeles(self, ventana, color):
        """How many pixels of window `ventana` have exactly `color` (r, g, b) now."""
        hecho = subprocess.run(["import", "-display", self.pantalla.display, "-window", str(ventana), "-depth", "8",
                                "rgba:-"], env=self.variables(), capture_output=True, timeout=30)
        self.assertEqual(hecho.returncode, 0, hecho.stderr.decode(errors="replace"))
        return array.array("I", hecho.stdout).count(int.from_bytes(bytes([*color, 0xFF]), "little"))
