"""The test base class: a world of the test's own, set up and ended around each test."""

import os
import unittest

from .bus import BusSesion
from .configuracion import BINARIO, ID_APLICACION, ORIGEN_APP, ORIGEN_DESCARGAS, PLAZO, GLib, esperar, leer_jsonl
from .entorno import Entorno
from .falsos import ServiciosFalsos
from .pagina import MetodosPagina
from .pantalla import MetodosPantalla, Pantalla
from .procesos import Proceso, _hacerse_recolector, _hijos_de, _terminar_pid
from .servidores import ServidorHttps


class PruebaE2E(MetodosPantalla, MetodosPagina, unittest.TestCase):
    """A test with its own folders, display, session bus and fakes; everything ended when it ends."""

    con_bus = True

    def setUp(self):
        _hacerse_recolector()
        self._procesos = []
        self.addCleanup(self._terminar_huerfanos)
        self.entorno = Entorno()
        self.addCleanup(self.entorno.borrar)
        self.pantalla = Pantalla(os.path.join(self.entorno.base, "xvfb.log"))
        self.addCleanup(self.pantalla.detener)
        self.bus = None
        self.falsos = None
        if self.con_bus:
            self.bus = BusSesion(self.entorno.base)
            self.addCleanup(self.bus.detener)
            self.direccion_bus = self.bus.direccion
            self.falsos = ServiciosFalsos(self.bus, self.entorno.registros, self.variables())
            self.addCleanup(self.falsos.detener)
        else:
            # An address where no bus will ever listen: every attempt to connect fails at once.
            self.direccion_bus = "unix:path=" + os.path.join(self.entorno.base, "no-hay-bus")

    # Processes

    def variables(self, extra=None):
        """The environment of a process of this test; `extra` adds variables (None removes one)."""
        return self.entorno.variables(self.pantalla.display, self.direccion_bus, extra)

    def iniciar(self, argv, extra=None, nombre=None, directorio=None):
        """Starts any program in the test's world; it is ended by its PID when the test ends."""
        proceso = Proceso(argv, self.variables(extra), nombre=nombre, directorio=directorio)
        self._procesos.append(proceso)
        self.addCleanup(proceso.detener)
        return proceso

    def iniciar_cascaron(self, *argumentos, log=None, extra=None, directorio=None):
        """Starts the shell. `log` sets MORVELA_LOG: True for "1", or the exact text to set."""
        extra = dict(extra or {})
        if log is not None:
            extra["MORVELA_LOG"] = "1" if log is True else str(log)
        return self.iniciar([BINARIO, *argumentos], extra, nombre="cascarón", directorio=directorio)

    def _pids_propios(self):
        """The processes this test started itself, its display, bus and fakes among them."""
        propios = {p.pid for p in self._procesos} | {self.pantalla.proceso.pid}
        if self.bus is not None:
            propios |= {self.bus.proceso.pid, self.falsos.proceso.pid}
        return propios

    def esperar_huerfanos(self):
        """Waits until the processes that ended ones left behind (the web engine's, once the shell
        has gone) have ended too, and reaps them: what they do on their way out is then done."""
        def ninguno():
            quedan = False
            for pid in set(_hijos_de(os.getpid())) - self._pids_propios():
                try:
                    quedan |= os.waitpid(pid, os.WNOHANG)[0] != pid
                except ChildProcessError:
                    pass
            return not quedan

        esperar(ninguno, mensaje="los procesos que dejó el cascarón siguen en marcha")

    def _terminar_huerfanos(self):
        propios = {p.pid for p in self._procesos}
        for pid in _hijos_de(os.getpid()):
            if pid not in propios:
                _terminar_pid(pid, 2.0)

    # The shell's files

    @property
    def ruta_log(self):
        return os.path.join(self.entorno.localappdata, "Olvex Software", "Morvela Lite", "cascaron.log")

    def lineas_log(self):
        try:
            with open(self.ruta_log, encoding="utf-8", errors="replace") as archivo:
                return archivo.read().splitlines()
        except FileNotFoundError:
            return []

    def esperar_linea_log(self, texto, tiempo=PLAZO):
        """The first line of cascaron.log that holds `texto`."""
        return esperar(lambda: next((l for l in self.lineas_log() if texto in l), None), tiempo,
                       f"ninguna línea de cascaron.log con {texto!r}")

    def leer_registro(self, clave):
        """The values of a key of the registry stand-in as a dict, or None when the key does not exist.
        Key names compare without regard to case, as the registry's do."""
        ruta = os.path.join(self.entorno.configuracion, ID_APLICACION, "registro", "HKEY_CURRENT_USER.ini")
        archivo = GLib.KeyFile()
        try:
            archivo.load_from_file(ruta, GLib.KeyFileFlags.NONE)
        except GLib.Error:
            return None
        for grupo in archivo.get_groups()[0]:
            if grupo.casefold() == clave.casefold():
                return {k: archivo.get_string(grupo, k) for k in archivo.get_keys(grupo)[0]}
        return None

    def abiertos(self):
        """The argument vectors the default URL handler has been run with, in order."""
        return leer_jsonl(self.entorno.abiertos)

    def esperar_abiertos(self, cuantos, tiempo=PLAZO):
        return esperar(lambda: len(self.abiertos()) >= cuantos and self.abiertos(), tiempo,
                       f"el manejador de direcciones no llegó a {cuantos} aperturas")

    # Servers

    def servir_app(self, manejador=None):
        """The web application's loopback HTTPS server on its compiled-in origin."""
        return self._servir(ORIGEN_APP, manejador)

    def servir_descargas(self, manejador=None):
        """The download site's loopback HTTPS server on its compiled-in origin."""
        return self._servir(ORIGEN_DESCARGAS, manejador)

    def _servir(self, origen, manejador):
        servidor = ServidorHttps(origen, manejador)
        self.addCleanup(servidor.detener)
        return servidor

class PruebaE2ESinBus(PruebaE2E):
    """The same world without a session bus, for what must work without one."""

    con_bus = False
