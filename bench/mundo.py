"""One world per run for the start-up and memory benchmarks: its own Xvfb, its own session bus and
fresh HOME/XDG folders (the end-to-end harness's pieces), and its own network namespace.

The namespace has only a loopback that is down, so the shell's connection probe fails at once
for every run alike, and no test server that another process runs on the compiled-in ports can
draw the shell into a web application in the middle of a measurement. The bare program runs in
the same kind of namespace, so both sides meet the same conditions.
"""

import argparse
import os
import select
import subprocess
import sys
import threading
import time

RAIZ = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(RAIZ, "tests", "e2e"))

import arnes  # noqa: E402

MARCA = "página local: "
SHELL = os.path.join(RAIZ, "build", "pruebas", "MorvelaLite")
DESNUDO = os.path.join(RAIZ, "build", "pruebas", "bench", "bench_desnudo")


def argumentos(documento, corridas):
    """The options both benchmarks take; a benchmark adds its own to the parser answered."""
    lector = argparse.ArgumentParser(description=documento.splitlines()[0])
    lector.add_argument("--corridas", type=int, default=corridas)
    lector.add_argument("--cascaron", default=SHELL)
    lector.add_argument("--desnudo", default=DESNUDO)
    return lector


def rondas(opciones, medir, describir):
    """Measures both sides once per round, who goes first alternating from round to round (the
    shell and the bare program with the web process sandbox on, as the shell has it); prints
    each round through `describir` and answers the measures of each side in round order."""
    lados = {"cascarón": [opciones.cascaron], "desnudo": [opciones.desnudo, "--aislado"]}
    medidas = {nombre: [] for nombre in lados}
    for ronda in range(opciones.corridas):
        for nombre in (list(lados) if ronda % 2 == 0 else list(reversed(lados))):
            medidas[nombre].append(medir(lados[nombre]))
        print(f"round {ronda + 1}: " + ", ".join(f"{n} {describir(m[-1])}" for n, m in medidas.items()),
              file=sys.stderr)
    return medidas


class Mundo:
    """Folders, display and bus of one run; `cerrar` ends all of it by PID and removes the folders."""

    def __init__(self):
        # Orphans of the run (the engine's processes once the program has gone) come back to us.
        arnes._hacerse_recolector()
        self.entorno = arnes.Entorno()
        self.pantalla = arnes.Pantalla(os.path.join(self.entorno.base, "xvfb.log"))
        self.bus = arnes.BusSesion(self.entorno.base)
        self.proceso = None

    def iniciar(self, argv):
        variables = self.entorno.variables(self.pantalla.display, self.bus.direccion)
        self.proceso = subprocess.Popen(["unshare", "--net", "--", *argv], env=variables,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE)
        return self.proceso

    def esperar_marca(self, tiempo=60.0):
        """Reads standard error until the first "página local: " line; answers the moment it came."""
        fd = self.proceso.stderr.fileno()
        limite = time.monotonic() + tiempo
        pendiente = b""
        while True:
            quedan = limite - time.monotonic()
            if quedan <= 0 or not select.select([fd], [], [], quedan)[0]:
                raise RuntimeError(f"no {MARCA!r} line within {tiempo:g} s")
            trozo = os.read(fd, 65536)
            ahora = time.monotonic()
            if not trozo:
                raise RuntimeError(f"the program ended (code {self.proceso.wait()}) before {MARCA!r}")
            pendiente += trozo
            if MARCA.encode() in pendiente:
                # Later output is drained by nobody: a full pipe must not stall the program.
                self._desaguar()
                return ahora

    def _desaguar(self):
        flujo = self.proceso.stderr
        threading.Thread(target=lambda: [None for _ in iter(lambda: flujo.read(65536), b"")], daemon=True).start()

    def cerrar(self):
        if self.proceso is not None:
            # unshare execs the program, so this PID is the program's own; the web engine's
            # processes end with it once their parent has gone.
            arnes.terminar_popen(self.proceso)
        propios = {self.bus.proceso.pid, self.pantalla.proceso.pid}
        for pid in arnes._hijos_de(os.getpid()):
            if pid not in propios:
                arnes._terminar_pid(pid, 2.0)
        self.bus.detener()
        self.pantalla.detener()
        self.entorno.borrar()
