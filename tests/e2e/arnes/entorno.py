"""The temporary folders of one test, and the environment that keeps a process inside them."""

import os
import shutil
import tempfile

from .configuracion import PYTHON

MIME_MANEJADOS = ("http", "https", "mailto", "tel")

# Variables of the machine's own session that would lead a process out of the test's world.
_VARIABLES_AJENAS = (
    "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "DBUS_STARTER_ADDRESS", "DBUS_STARTER_BUS_TYPE",
    "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_DIRS",
    "XDG_DATA_DIRS", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "DESKTOP_STARTUP_ID", "SESSION_MANAGER",
    "LOCALAPPDATA", "MORVELA_LOG", "MORVELA_PROXY", "XAUTHORITY",
    "http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY",
)



class Entorno:
    """The temporary folders of one test and the environment that points a process at them."""

    def __init__(self):
        self.base = tempfile.mkdtemp(prefix="morvela-e2e-")
        ruta = lambda *partes: os.path.join(self.base, *partes)
        self.home = ruta("home")
        self.configuracion = ruta("config")
        self.datos = ruta("data")
        self.cache = ruta("cache")
        self.runtime = ruta("runtime")
        self.localappdata = ruta("localappdata")
        self.descargas = os.path.join(self.home, "Descargas")
        self.registros = ruta("registros")
        for carpeta in (self.home, self.configuracion, self.datos, self.cache, self.localappdata, self.descargas,
                        self.registros, os.path.join(self.datos, "applications")):
            os.makedirs(carpeta)
        os.mkdir(self.runtime, 0o700)
        os.chmod(self.runtime, 0o700)
        self._escribir(os.path.join(self.configuracion, "user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/Descargas"\n')
        self._registrar_manejador()

    def _escribir(self, ruta, texto, modo=0o644):
        with open(ruta, "w", encoding="utf-8") as archivo:
            archivo.write(texto)
        os.chmod(ruta, modo)

    def _registrar_manejador(self):
        # The handler records its whole argument vector as one JSON line, so a test sees both what
        # it was given and that it came as one argument.
        self.manejador = os.path.join(self.base, "manejador_url.py")
        self.abiertos = os.path.join(self.registros, "abiertos.jsonl")
        self._escribir(self.manejador,
                       f"#!{PYTHON}\nimport json, sys\n"
                       f"with open({self.abiertos!r}, 'a', encoding='utf-8') as f:\n"
                       "    f.write(json.dumps(sys.argv[1:], ensure_ascii=False) + '\\n')\n", 0o755)
        escritorio = "morvela-prueba-manejador.desktop"
        mime = "".join(f"x-scheme-handler/{e};" for e in MIME_MANEJADOS)
        self._escribir(os.path.join(self.datos, "applications", escritorio),
                       "[Desktop Entry]\nType=Application\nName=Manejador de prueba\nNoDisplay=true\n"
                       f"Exec={self.manejador} %u\nMimeType={mime}\n")
        self._escribir(os.path.join(self.configuracion, "mimeapps.list"),
                       "[Default Applications]\n" + "".join(f"x-scheme-handler/{e}={escritorio}\n"
                                                           for e in MIME_MANEJADOS))

    def variables(self, pantalla, bus, extra=None):
        entorno = {k: v for k, v in os.environ.items() if k not in _VARIABLES_AJENAS}
        entorno.update({
            "HOME": self.home, "XDG_CONFIG_HOME": self.configuracion, "XDG_DATA_HOME": self.datos,
            "XDG_CACHE_HOME": self.cache, "XDG_RUNTIME_DIR": self.runtime, "LOCALAPPDATA": self.localappdata,
            "DISPLAY": pantalla, "GDK_BACKEND": "x11", "DBUS_SESSION_BUS_ADDRESS": bus,
            # Quiet: no accessibility bus and no settings daemon to look for on a bus that starts none.
            "NO_AT_BRIDGE": "1", "GSETTINGS_BACKEND": "memory",
        })
        for clave, valor in (extra or {}).items():
            if valor is None:
                entorno.pop(clave, None)
            else:
                entorno[clave] = valor
        return entorno

    def borrar(self):
        shutil.rmtree(self.base, ignore_errors=True)
