"""The test build's settings, the one deadline and the waits on it."""

import json
import os
import select
import time
import warnings

# PyGObject's importer warns on this Python whenever warnings are shown, as unittest's runner
# shows them: import what the harness and its tests use now, with that warning off.
with warnings.catch_warnings():
    warnings.simplefilter("ignore", ImportWarning)
    from gi.repository import Gio, GLib  # noqa: F401  (the tests take Gio from here)

# The folder of the end-to-end tests, which holds this package and servicios_falsos.py.
AQUI = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RAIZ = os.path.normpath(os.path.join(AQUI, "..", ".."))
PYTHON = "/usr/bin/python3"


def _configuracion(nombre):
    """A setting of the test build: from CTest's environment, or for a run by hand from the
    build's cache, so that the ports and names are those the binary was built with."""
    if os.environ.get(nombre):
        return os.environ[nombre]
    cache = os.path.join(RAIZ, "build", "pruebas", "CMakeCache.txt")
    try:
        with open(cache, encoding="utf-8") as archivo:
            for linea in archivo:
                if linea.startswith(nombre + ":"):
                    return linea.split("=", 1)[1].strip()
    except FileNotFoundError:
        pass
    raise RuntimeError(f"{nombre} no está en el entorno ni en {cache}: configure el preset pruebas o use ctest")


# CTest sets these from the build; a run by hand reads the build's cache. The test origins' ports
# sit below Linux's ephemeral range (32768-60999): a port in it can be held for minutes by any
# loopback client's outgoing connection, and the bind then fails.
BINARIO = os.environ.get("MORVELA_BINARIO") or os.path.join(RAIZ, "build", "pruebas", "MorvelaLite")
DIR_PKI = os.environ.get("MORVELA_DIR_PKI") or os.path.join(RAIZ, "build", "pruebas", "pki")
ORIGEN_APP = _configuracion("MORVELA_ORIGEN_APP")
ORIGEN_DESCARGAS = _configuracion("MORVELA_ORIGEN_DESCARGAS")
ID_APLICACION = _configuracion("MORVELA_ID_APLICACION")

# One deadline for every wait on an event. A loaded machine makes events late, never early, and
# a wait ends at its event, so a generous deadline costs nothing when all goes well.
PLAZO = 60.0


def esperar(condicion, tiempo=PLAZO, mensaje="la condición no se cumplió", intervalo=0.05):
    """Polls `condicion` until it answers something true, and answers that; fails after `tiempo` s."""
    limite = time.monotonic() + tiempo
    while True:
        valor = condicion()
        if valor:
            return valor
        if time.monotonic() > limite:
            raise AssertionError(f"{mensaje} en {tiempo:g} s")
        time.sleep(intervalo)


def leer_jsonl(ruta):
    try:
        with open(ruta, encoding="utf-8") as archivo:
            return [json.loads(linea) for linea in archivo if linea.endswith("\n")]
    except FileNotFoundError:
        return []


def leer_linea(fd, tiempo, que):
    """Reads one line from a pipe within `tiempo` s (a daemon's address or display number)."""
    limite = time.monotonic() + tiempo
    datos = b""
    while not datos.endswith(b"\n"):
        quedan = limite - time.monotonic()
        if quedan <= 0 or not select.select([fd], [], [], quedan)[0]:
            raise AssertionError(f"{que} no respondió en {tiempo:g} s")
        trozo = os.read(fd, 256)
        if not trozo:
            raise AssertionError(f"{que} terminó sin responder")
        datos += trozo
    return datos.decode().strip()
