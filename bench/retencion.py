"""How long the shell's main thread is held, seen from outside the process.

A thread of the benchmark reads the `Busy` property of the application's own D-Bus object every
10 ms, over the session bus of the shell's world. GDBus answers a property read of an exported
object from the main context the object was exported in, the shell's main thread, so a read that
took long was one the main thread could not answer meanwhile: a read's time, less the round trip
of an idle one, is how long the main thread was held while it waited. Each read is kept with its
send and answer instants (wall-clock ms, the clock of the page's Date.now()), so that the longest
hold inside any run of the page can be told afterwards.
"""

import threading
import time

from arnes import Gio, GLib

PERIODO = 0.010
INTERFAZ = "org.gtk.Application"


def direccion_bus(pid):
    """The session bus address of a running process, from its environment."""
    with open(f"/proc/{pid}/environ", "rb") as archivo:
        for variable in archivo.read().split(b"\0"):
            if variable.startswith(b"DBUS_SESSION_BUS_ADDRESS="):
                return variable.split(b"=", 1)[1].decode()
    raise RuntimeError(f"process {pid} has no session bus")


def ruta_objeto(id_aplicacion):
    return "/" + id_aplicacion.replace(".", "/")


class Sondeo:
    """Reads the property every PERIODO from its own thread until `detener`; `lecturas` holds
    (sent, answered) pairs in ms."""

    def __init__(self, pid, id_aplicacion):
        self.nombre = id_aplicacion
        self.ruta = ruta_objeto(id_aplicacion)
        self.conexion = Gio.DBusConnection.new_for_address_sync(
            direccion_bus(pid), Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        self.lecturas = []
        self.error = None
        self._parar = threading.Event()
        self._hilo = threading.Thread(target=self._bucle, daemon=True)

    def leer(self):
        self.conexion.call_sync(self.nombre, self.ruta, "org.freedesktop.DBus.Properties", "Get",
                                GLib.Variant("(ss)", (INTERFAZ, "Busy")), None, Gio.DBusCallFlags.NONE, 60000,
                                None)

    def iniciar(self):
        self.leer()  # fails here, before any run, when the object is not there
        self._hilo.start()

    def _bucle(self):
        siguiente = time.monotonic()
        while not self._parar.is_set():
            enviado = time.time() * 1000
            try:
                self.leer()
            except Exception as error:  # reported with the figures; the run goes on
                self.error = str(error)
                return
            self.lecturas.append((enviado, time.time() * 1000))
            siguiente += PERIODO
            espera = siguiente - time.monotonic()
            if espera > 0:
                time.sleep(espera)
            else:
                siguiente = time.monotonic()

    def detener(self):
        self._parar.set()
        if self._hilo.is_alive():
            self._hilo.join()
        self.conexion.close_sync(None)

    def ida_vuelta(self):
        """The median time of a read, most of which the main thread answered at once."""
        tiempos = sorted(respondido - enviado for enviado, respondido in self.lecturas)
        return tiempos[len(tiempos) // 2] if tiempos else 0.0

    def retencion(self, desde, hasta):
        """The longest hold of the main thread between two instants (ms): the longest read that
        overlapped them, less an idle read's round trip. None when no read overlapped them."""
        base = self.ida_vuelta()
        solapadas = [respondido - enviado for enviado, respondido in self.lecturas
                     if respondido >= desde and enviado <= hasta]
        return max(solapadas) - base if solapadas else None
