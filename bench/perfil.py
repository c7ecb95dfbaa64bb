"""A CPU profile of the shell's UI process and its web processes during a benchmark's runs.

`perf record` follows the program and the web engine's web processes (found below it in the
process tree) from `iniciar` to `detener`, with call graphs, into one file, stamped with the
monotonic clock; `ventanas` writes beside it the instants of each run's command in that clock, so
that `perf report --pid P --time A,B --sort sym` tells in which function each process spent the
CPU time of one command. Needs `perf` (Debian's linux-perf) and a kernel that lets root sample
other processes.
"""

import json
import os
import signal
import subprocess
import time


def _descendientes(pid):
    hijos = {}
    for nombre in os.listdir("/proc"):
        if nombre.isdigit():
            try:
                with open(f"/proc/{nombre}/stat") as archivo:
                    texto = archivo.read()
            except OSError:
                continue
            campos = texto[texto.rindex(")") + 2:].split()
            hijos.setdefault(int(campos[1]), []).append((int(nombre), texto[texto.index("(") + 1:texto.rindex(")")]))
    encontrados, pendientes = [], [pid]
    while pendientes:
        for hijo, nombre in hijos.get(pendientes.pop(), []):
            encontrados.append((hijo, nombre))
            pendientes.append(hijo)
    return encontrados


class Perfil:
    def __init__(self, ruta):
        self.ruta = ruta
        self.proceso = None

    def iniciar(self, pid):
        web = [hijo for hijo, nombre in _descendientes(pid) if nombre.startswith("WebKitWebProces")]
        objetivos = ",".join(str(p) for p in [pid, *web])
        self.pids = {"ui": pid, "web": web}
        self.proceso = subprocess.Popen(["perf", "record", "-q", "-k", "monotonic", "-F", "997", "-g", "-p", objetivos,
                                         "-o", self.ruta], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def detener(self):
        if self.proceso is not None and self.proceso.poll() is None:
            self.proceso.send_signal(signal.SIGINT)
            self.proceso.wait(timeout=120)

    def ventanas(self, medidas):
        """Writes FILE.json: the processes, and for each run its side and its command's start and
        end (the page's wall-clock ms) in seconds of the monotonic clock."""
        desfase = time.monotonic() - time.time()
        filas = [{"hacer": m["hacer"], "ronda": m["ronda"], "desde": m["armado"] / 1000 + desfase,
                  "hasta": m["fin"] / 1000 + desfase} for m in medidas]
        with open(self.ruta + ".json", "w") as archivo:
            json.dump({"procesos": self.pids, "corridas": filas}, archivo, indent=1)
