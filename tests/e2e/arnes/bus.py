"""A session bus of the test's own."""

import os
import subprocess

from .configuracion import PLAZO, leer_linea
from .procesos import terminar_popen


class BusSesion:
    """A session bus of our own whose configuration names one empty service folder: it starts nothing."""

    def __init__(self, carpeta):
        servicios = os.path.join(carpeta, "servicios-dbus")
        os.makedirs(servicios, exist_ok=True)
        configuracion = os.path.join(carpeta, "session.conf")
        with open(configuracion, "w", encoding="utf-8") as archivo:
            archivo.write(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={os.path.join(carpeta, "bus")}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{servicios}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
""")
        self.proceso = subprocess.Popen(["dbus-daemon", f"--config-file={configuracion}", "--nofork",
                                         "--print-address=1"],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            self.direccion = leer_linea(self.proceso.stdout.fileno(), PLAZO, "dbus-daemon")
        except AssertionError:
            self.detener()
            raise

    def detener(self):
        terminar_popen(self.proceso)
        self.proceso.stdout.close()
