"""The recording fakes of the desktop's services, on the test's bus."""

import os

from .configuracion import AQUI, PYTHON, leer_jsonl
from .procesos import Proceso


class ServiciosFalsos:
    """The recording notification server and file manager of servicios_falsos.py, on the test bus."""

    def __init__(self, bus, carpeta, entorno):
        self.bus = bus
        self.carpeta = carpeta
        self.proceso = Proceso([PYTHON, os.path.join(AQUI, "servicios_falsos.py"), carpeta], entorno,
                               nombre="servicios_falsos")
        try:
            self.proceso.esperar_linea("listo", flujo="stdout")
        except AssertionError:
            self.proceso.detener()
            raise

    def notificaciones(self):
        """Every Notify call so far: dicts with id, app_name, summary, body, actions, hints, …"""
        return leer_jsonl(os.path.join(self.carpeta, "notificaciones.jsonl"))

    def elementos_mostrados(self):
        """Every FileManager1 call so far: dicts with metodo, uris and startup_id."""
        return leer_jsonl(os.path.join(self.carpeta, "gestor_archivos.jsonl"))

    def _control(self, metodo, *argumentos):
        import dbus  # only where the fakes are used: a run without a bus needs no D-Bus module

        conexion = dbus.bus.BusConnection(self.bus.direccion)
        try:
            control = conexion.get_object("org.morvela.Pruebas", "/org/morvela/Pruebas")
            getattr(control, metodo)(*argumentos, dbus_interface="org.morvela.Pruebas")
        finally:
            conexion.close()

    def emitir_accion(self, ident, accion="default"):
        """What a click on notification `ident` makes the server send: ActionInvoked(ident, accion)."""
        self._control("EmitirAccion", ident, accion)

    def emitir_cierre(self, ident, razon=2):
        self._control("EmitirCierre", ident, razon)

    def detener(self):
        return self.proceso.detener()
