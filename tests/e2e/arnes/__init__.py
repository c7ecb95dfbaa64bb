"""End-to-end harness: the real binary of a test build in a world of its own.

Each test gets a fresh temporary folder holding HOME, the XDG folders, XDG_RUNTIME_DIR (mode 0700)
and LOCALAPPDATA; a Downloads folder named in user-dirs.dirs; a recording default handler for http,
https, mailto and tel registered through mimeapps.list; its own Xvfb on a free display; and its own
session bus, from a configuration that starts no services, with recording fakes of
org.freedesktop.Notifications and org.freedesktop.FileManager1 on it (or, for a run without a
session bus, an address that leads nowhere). The bus and the display are the harness's own rather
than wrapped around one command by dbus-run-session and xvfb-run, so that two starts of the shell in
one test share them, as two starts on one desktop do.

Everything a test starts is ended by its PID when the test ends, whatever happened. The harness
process is a child subreaper, so the processes the shell leaves behind (the web engine's, a handler
it launched) come back to it and are ended and reaped too.

Write a test as a subclass of PruebaE2E (or PruebaE2ESinBus) and use its helpers:
    cascaron = self.iniciar_cascaron(log=True)
    ventana = self.esperar_ventana("Morvela Lite")
    self.esperar_linea_log("iniciado")
    self.assertEqual(cascaron.detener(), 0)

A page of the web application starts with PRELUDIO and reports to the server that served it:
    self.abrir_en_la_app(PRELUDIO + "informar('hola', { version: await llamar('version', {}) })")
    self.assertEqual(self.informe("hola"), ...)

One module per concern: configuracion (the build's settings and the deadline), procesos, entorno,
pantalla, bus, falsos, puertos, servidores, pagina and prueba (the base class). What the tests use
is here.
"""

from .bus import BusSesion
from .configuracion import (AQUI, BINARIO, DIR_PKI, ID_APLICACION, ORIGEN_APP, ORIGEN_DESCARGAS, PLAZO, PYTHON,
                            RAIZ, Gio, GLib, esperar)
from .entorno import Entorno
from .falsos import ServiciosFalsos
from .pagina import PRELUDIO
from .pantalla import Pantalla, pedir_cierre
from .procesos import MuestraRss, Proceso, _hacerse_recolector, _hijos_de, _terminar_pid, rss_kib, terminar_popen
from .prueba import PruebaE2E, PruebaE2ESinBus
from .puertos import CERROJO_PUERTOS, PLAZO_CERROJO, _CerrojoPuertos, _tomar_cerrojo, carpeta_cerrojo, ruta_cerrojo
from .servidores import Peticion, ProxyDePrueba, Respuesta, Salud, ServidorHttps, descarga_cortada

__all__ = ["AQUI", "BINARIO", "CERROJO_PUERTOS", "DIR_PKI", "ID_APLICACION", "ORIGEN_APP", "ORIGEN_DESCARGAS", "PLAZO",
           "PLAZO_CERROJO", "PRELUDIO", "PYTHON", "RAIZ", "BusSesion", "Entorno", "Gio", "GLib", "MuestraRss",
           "Pantalla", "Peticion", "Proceso", "ProxyDePrueba", "PruebaE2E", "PruebaE2ESinBus", "Respuesta", "Salud", "ServiciosFalsos",
           "ServidorHttps", "_CerrojoPuertos", "_hacerse_recolector", "_hijos_de", "_terminar_pid", "terminar_popen", "_tomar_cerrojo", "carpeta_cerrojo", "descarga_cortada", "esperar",
           "pedir_cierre", "rss_kib", "ruta_cerrojo"]
