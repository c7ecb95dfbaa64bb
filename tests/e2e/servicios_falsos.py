#!/usr/bin/python3
"""Recording stand-ins for the desktop's services on a test session bus.

org.freedesktop.Notifications records every Notify call and can be told to emit ActionInvoked and
NotificationClosed, as a notification server does when the user clicks, and answers GetCapabilities
with the list a test set (by default one without "body-markup", as a server that shows bodies as
plain text); org.freedesktop.FileManager1 records ShowItems. Each call is appended as one JSON line to a file in the folder given, so a test
reads what the shell asked for without talking to this process. The control object
/org/morvela/Pruebas (interface org.morvela.Pruebas) lets a test make the server emit its signals and
set its capabilities.

Usage: servicios_falsos.py FOLDER   (the bus comes from DBUS_SESSION_BUS_ADDRESS; prints "listo"
once both names are owned)
"""

import json
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NOTIFICACIONES = "org.freedesktop.Notifications"
GESTOR_ARCHIVOS = "org.freedesktop.FileManager1"
CONTROL = "org.morvela.Pruebas"


def a_json(valor):
    """D-Bus values as plain JSON: numbers, texts, lists and objects; bytes as a list of numbers."""
    if isinstance(valor, (dbus.Boolean, bool)):
        return bool(valor)
    if isinstance(valor, (int, float)):
        return valor
    if isinstance(valor, str):
        return str(valor)
    if isinstance(valor, (dbus.ByteArray, bytes)):
        return list(bytes(valor))
    if isinstance(valor, dict):
        return {str(k): a_json(v) for k, v in valor.items()}
    if isinstance(valor, (list, tuple)):
        return [a_json(v) for v in valor]
    return str(valor)


class Registro:
    def __init__(self, ruta):
        self.ruta = ruta

    def anotar(self, entrada):
        # One write of one line per call on a file opened for appending: lines never mix.
        with open(self.ruta, "a", encoding="utf-8") as archivo:
            archivo.write(json.dumps(entrada, ensure_ascii=False) + "\n")


class Notificaciones(dbus.service.Object):
    def __init__(self, bus, registro):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.registro = registro
        self.ultimo_id = 0
        self.capacidades = ["actions", "body"]

    @dbus.service.method(NOTIFICACIONES, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout):
        if replaces_id:
            ident = int(replaces_id)
        else:
            self.ultimo_id += 1
            ident = self.ultimo_id
        self.registro.anotar({
            "id": ident, "app_name": str(app_name), "replaces_id": int(replaces_id), "app_icon": str(app_icon),
            "summary": str(summary), "body": str(body), "actions": a_json(actions), "hints": a_json(hints),
            "expire_timeout": int(expire_timeout),
        })
        return dbus.UInt32(ident)

    @dbus.service.method(NOTIFICACIONES, in_signature="u", out_signature="")
    def CloseNotification(self, ident):
        self.NotificationClosed(ident, dbus.UInt32(3))

    @dbus.service.method(NOTIFICACIONES, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return self.capacidades

    @dbus.service.method(NOTIFICACIONES, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("Servidor de prueba", "Morvela", "1.0", "1.2")

    @dbus.service.signal(NOTIFICACIONES, signature="us")
    def ActionInvoked(self, ident, accion):
        pass

    @dbus.service.signal(NOTIFICACIONES, signature="uu")
    def NotificationClosed(self, ident, razon):
        pass


class GestorArchivos(dbus.service.Object):
    def __init__(self, bus, registro):
        super().__init__(bus, "/org/freedesktop/FileManager1")
        self.registro = registro

    def _anotar(self, metodo, uris, id_arranque):
        self.registro.anotar({"metodo": metodo, "uris": a_json(uris), "startup_id": str(id_arranque)})

    @dbus.service.method(GESTOR_ARCHIVOS, in_signature="ass", out_signature="")
    def ShowItems(self, uris, id_arranque):
        self._anotar("ShowItems", uris, id_arranque)

    @dbus.service.method(GESTOR_ARCHIVOS, in_signature="ass", out_signature="")
    def ShowFolders(self, uris, id_arranque):
        self._anotar("ShowFolders", uris, id_arranque)

    @dbus.service.method(GESTOR_ARCHIVOS, in_signature="ass", out_signature="")
    def ShowItemProperties(self, uris, id_arranque):
        self._anotar("ShowItemProperties", uris, id_arranque)


class Control(dbus.service.Object):
    """What a test asks of the fakes: the signals a user's click on a notification produces."""

    def __init__(self, bus, notificaciones):
        super().__init__(bus, "/org/morvela/Pruebas")
        self.notificaciones = notificaciones

    @dbus.service.method(CONTROL, in_signature="us", out_signature="")
    def EmitirAccion(self, ident, accion):
        self.notificaciones.ActionInvoked(ident, accion)

    @dbus.service.method(CONTROL, in_signature="uu", out_signature="")
    def EmitirCierre(self, ident, razon):
        self.notificaciones.NotificationClosed(ident, razon)

    @dbus.service.method(CONTROL, in_signature="as", out_signature="")
    def FijarCapacidades(self, capacidades):
        self.notificaciones.capacidades = [str(c) for c in capacidades]


def main():
    carpeta = sys.argv[1]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    notificaciones = Notificaciones(bus, Registro(os.path.join(carpeta, "notificaciones.jsonl")))
    gestor = GestorArchivos(bus, Registro(os.path.join(carpeta, "gestor_archivos.jsonl")))
    control = Control(bus, notificaciones)
    nombres = [dbus.service.BusName(n, bus, do_not_queue=True) for n in (NOTIFICACIONES, GESTOR_ARCHIVOS, CONTROL)]
    print("listo", flush=True)
    bucle = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, bucle.quit)
    bucle.run()
    del nombres, gestor, control


if __name__ == "__main__":
    main()
