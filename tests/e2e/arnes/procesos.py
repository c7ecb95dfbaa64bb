"""The processes a test starts: their output line by line, ended by their PID, and the orphans
they leave behind, which come back to the harness as their subreaper."""

import ctypes
import os
import re
import signal
import subprocess
import threading
import time

from .configuracion import PLAZO


def _hijos_de(pid):
    """PIDs whose parent is `pid`, from /proc."""
    hijos = []
    for nombre in os.listdir("/proc"):
        if not nombre.isdigit():
            continue
        try:
            with open(f"/proc/{nombre}/stat") as archivo:
                texto = archivo.read()
        except OSError:
            continue
        if int(texto[texto.rfind(")") + 2:].split()[1]) == pid:
            hijos.append(int(nombre))
    return hijos


def _hacerse_recolector():
    # PR_SET_CHILD_SUBREAPER: orphans of our descendants are reparented to us instead of init.
    ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0)


def _terminar_pid(pid, gracia):
    """SIGTERM, then SIGKILL after `gracia` s, for a child of ours; reaps it."""
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    limite = time.monotonic() + gracia
    while time.monotonic() < limite:
        try:
            if os.waitpid(pid, os.WNOHANG)[0] == pid:
                return
        except ChildProcessError:
            return
        time.sleep(0.02)
    try:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    except (ProcessLookupError, ChildProcessError):
        pass


def terminar_popen(popen, gracia=5.0):
    """SIGTERM to the PID, then SIGKILL after `gracia` s."""
    if popen.poll() is None:
        popen.terminate()
        try:
            popen.wait(gracia)
        except subprocess.TimeoutExpired:
            popen.kill()
            popen.wait()


class Proceso:
    """A process the harness started: its output kept line by line, stopped by its PID."""

    def __init__(self, argv, entorno, nombre=None, directorio=None):
        self.nombre = nombre or os.path.basename(argv[0])
        self._lineas = {"stdout": [], "stderr": []}
        self._aviso = threading.Condition()
        self.popen = subprocess.Popen(argv, env=entorno, cwd=directorio, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.pid = self.popen.pid
        self._lectores = [threading.Thread(target=self._leer, args=(flujo, getattr(self.popen, flujo)), daemon=True)
                          for flujo in self._lineas]
        for lector in self._lectores:
            lector.start()

    def _leer(self, flujo, tuberia):
        for crudo in tuberia:
            with self._aviso:
                self._lineas[flujo].append(crudo.decode("utf-8", "replace").rstrip("\n"))
                self._aviso.notify_all()
        tuberia.close()

    def lineas(self, flujo="stderr"):
        with self._aviso:
            return list(self._lineas[flujo])

    def esperar_linea(self, patron, tiempo=PLAZO, flujo="stderr"):
        """The first line of `flujo` that holds `patron` (a text, or a compiled regular expression)."""
        coincide = patron.search if isinstance(patron, re.Pattern) else (lambda linea: patron in linea)
        limite = time.monotonic() + tiempo
        with self._aviso:
            while True:
                for linea in self._lineas[flujo]:
                    if coincide(linea):
                        return linea
                quedan = limite - time.monotonic()
                if quedan <= 0:
                    ultimas = "\n".join(self._lineas[flujo][-30:])
                    raise AssertionError(f"{self.nombre}: ninguna línea de {flujo} con {patron!r} "
                                         f"en {tiempo:g} s; las últimas:\n{ultimas}")
                self._aviso.wait(min(quedan, 0.1))

    @property
    def codigo(self):
        """The exit code once the process has ended (negative: the signal that ended it), else None."""
        return self.popen.poll()

    def esperar_fin(self, tiempo=PLAZO):
        try:
            return self.popen.wait(tiempo)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"{self.nombre} sigue en marcha tras {tiempo:g} s") from None

    def detener(self, gracia=5.0):
        """SIGTERM, then SIGKILL after `gracia` s; answers the exit code."""
        terminar_popen(self.popen, gracia)
        for lector in self._lectores:
            lector.join(2)
        return self.popen.returncode


def rss_kib(pid):
    """The resident memory of a process, in KiB."""
    with open(f"/proc/{pid}/status", encoding="ascii") as archivo:
        for linea in archivo:
            if linea.startswith("VmRSS:"):
                return int(linea.split()[1])
    return 0


class MuestraRss:
    """The highest RSS of a process, sampled every 50 ms while it runs."""

    def __init__(self, pid):
        self.pid = pid
        self.antes = rss_kib(pid)
        self.maximo = self.antes
        self._fin = threading.Event()
        self._hilo = threading.Thread(target=self._muestrear, daemon=True)
        self._hilo.start()

    def _muestrear(self):
        while not self._fin.wait(0.05):
            try:
                self.maximo = max(self.maximo, rss_kib(self.pid))
            except OSError:
                return

    @property
    def crecimiento(self):
        return self.maximo - self.antes

    def parar(self):
        self._fin.set()
        self._hilo.join(2)
        return self.crecimiento
