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
"""

import ctypes
import fcntl
import http.server
import json
import os
import re
import select
import shutil
import signal
import socket
import ssl
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse
import warnings

# PyGObject's importer warns on this Python whenever warnings are shown, as unittest's runner
# shows them: import what the harness and its tests use now, with that warning off.
with warnings.catch_warnings():
    warnings.simplefilter("ignore", ImportWarning)
    from gi.repository import Gio, GLib  # noqa: F401  (the tests take Gio from here)

AQUI = os.path.dirname(os.path.abspath(__file__))
RAIZ = os.path.normpath(os.path.join(AQUI, "..", ".."))
PYTHON = "/usr/bin/python3"


def _configuracion(nombre):
    """A setting of the test build: from CTest's environment, or for a run by hand from the
    build's cache, so that the ports and names are those the binary was built with."""
    if os.environ.get(nombre):
        return os.environ[nombre]
    cache = os.path.join(RAIZ, "build", "pruebas", "CMakeCache.txt")
    try:
        with open(cache, encoding="utf-8") as archivo:
            for linea in archivo:
                if linea.startswith(nombre + ":"):
                    return linea.split("=", 1)[1].strip()
    except FileNotFoundError:
        pass
    raise RuntimeError(f"{nombre} no está en el entorno ni en {cache}: configure el preset pruebas o use ctest")


# CTest sets these from the build; a run by hand reads the build's cache. The test origins' ports
# sit below Linux's ephemeral range (32768-60999): a port in it can be held for minutes by any
# loopback client's outgoing connection, and the bind then fails.
BINARIO = os.environ.get("MORVELA_BINARIO") or os.path.join(RAIZ, "build", "pruebas", "MorvelaLite")
DIR_PKI = os.environ.get("MORVELA_DIR_PKI") or os.path.join(RAIZ, "build", "pruebas", "pki")
ORIGEN_APP = _configuracion("MORVELA_ORIGEN_APP")
ORIGEN_DESCARGAS = _configuracion("MORVELA_ORIGEN_DESCARGAS")
ID_APLICACION = _configuracion("MORVELA_ID_APLICACION")

# One deadline for every wait on an event. A loaded machine makes events late, never early, and
# a wait ends at its event, so a generous deadline costs nothing when all goes well.
PLAZO = 60.0


def _carpeta_cerrojo():
    """The user's runtime folder, where checkouts of one user meet; else this build's folder."""
    runtime = os.environ.get("XDG_RUNTIME_DIR")
    if runtime and os.path.isdir(runtime):
        return runtime
    return os.environ.get("MORVELA_DIR_CONSTRUCCION") or os.path.join(RAIZ, "build", "pruebas")


def _puerto(origen):
    partes = urllib.parse.urlsplit(origen)
    return partes.port or 443


# The lock that keeps two test runs off the compiled-in ports at once, named after them: runs of
# checkouts configured with other ports do not wait for each other.
CERROJO_PUERTOS = os.path.join(_carpeta_cerrojo(),
                               f"morvela-puertos-{_puerto(ORIGEN_APP)}-{_puerto(ORIGEN_DESCARGAS)}.lock")
# Longer than any one test holds the lock, shorter than CTest gives a whole file of tests.
PLAZO_CERROJO = 120.0
MIME_MANEJADOS = ("http", "https", "mailto", "tel")

# Variables of the machine's own session that would lead a process out of the test's world.
_VARIABLES_AJENAS = (
    "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "DBUS_STARTER_ADDRESS", "DBUS_STARTER_BUS_TYPE",
    "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_DIRS",
    "XDG_DATA_DIRS", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "DESKTOP_STARTUP_ID", "SESSION_MANAGER",
    "LOCALAPPDATA", "MORVELA_LOG", "MORVELA_PROXY", "XAUTHORITY",
    "http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY",
)


def esperar(condicion, tiempo=PLAZO, mensaje="la condición no se cumplió", intervalo=0.05):
    """Polls `condicion` until it answers something true, and answers that; fails after `tiempo` s."""
    limite = time.monotonic() + tiempo
    while True:
        valor = condicion()
        if valor:
            return valor
        if time.monotonic() > limite:
            raise AssertionError(f"{mensaje} en {tiempo:g} s")
        time.sleep(intervalo)


def _leer_jsonl(ruta):
    try:
        with open(ruta, encoding="utf-8") as archivo:
            return [json.loads(linea) for linea in archivo if linea.endswith("\n")]
    except FileNotFoundError:
        return []


def _leer_linea(fd, tiempo, que):
    """Reads one line from a pipe within `tiempo` s (a daemon's address or display number)."""
    limite = time.monotonic() + tiempo
    datos = b""
    while not datos.endswith(b"\n"):
        quedan = limite - time.monotonic()
        if quedan <= 0 or not select.select([fd], [], [], quedan)[0]:
            raise AssertionError(f"{que} no respondió en {tiempo:g} s")
        trozo = os.read(fd, 256)
        if not trozo:
            raise AssertionError(f"{que} terminó sin responder")
        datos += trozo
    return datos.decode().strip()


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


def _terminar_popen(popen, gracia=5.0):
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
        _terminar_popen(self.popen, gracia)
        for lector in self._lectores:
            lector.join(2)
        return self.popen.returncode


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


class Pantalla:
    """An Xvfb of our own; -displayfd lets the server pick a free display and tell us which."""

    def __init__(self, registro, tamano="1600x1200x24"):
        lectura, escritura = os.pipe()
        with open(registro, "wb") as salida:
            self.proceso = subprocess.Popen(
                ["Xvfb", "-displayfd", str(escritura), "-screen", "0", tamano, "-nolisten", "tcp", "-noreset"],
                pass_fds=(escritura,), stdin=subprocess.DEVNULL, stdout=salida, stderr=salida)
        os.close(escritura)
        try:
            self.display = ":" + _leer_linea(lectura, PLAZO, "Xvfb")
        except AssertionError:
            self.detener()
            raise
        finally:
            os.close(lectura)

    def detener(self):
        _terminar_popen(self.proceso)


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
            self.direccion = _leer_linea(self.proceso.stdout.fileno(), PLAZO, "dbus-daemon")
        except AssertionError:
            self.detener()
            raise

    def detener(self):
        _terminar_popen(self.proceso)
        self.proceso.stdout.close()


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
        return _leer_jsonl(os.path.join(self.carpeta, "notificaciones.jsonl"))

    def elementos_mostrados(self):
        """Every FileManager1 call so far: dicts with metodo, uris and startup_id."""
        return _leer_jsonl(os.path.join(self.carpeta, "gestor_archivos.jsonl"))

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


class Respuesta:
    def __init__(self, cuerpo=b"", estado=200, tipo="text/html; charset=utf-8", cabeceras=None):
        self.cuerpo = cuerpo.encode("utf-8") if isinstance(cuerpo, str) else cuerpo
        self.estado = estado
        self.tipo = tipo
        self.cabeceras = dict(cabeceras or {})


class Peticion:
    """What a handler of ServidorHttps receives. `atendedor` is the request handler itself, for a
    handler that writes an unusual answer on its own (and then answers None)."""

    def __init__(self, atendedor, cuerpo):
        self.metodo = atendedor.command
        self.objetivo = atendedor.path
        self.ruta = urllib.parse.urlsplit(atendedor.path).path
        self.cabeceras = atendedor.headers
        self.cuerpo = cuerpo
        self.atendedor = atendedor


def descarga_cortada(nombre, enviados=1000, anunciados=100000):
    """A handler that starts an attachment `nombre` announcing `anunciados` bytes, sends
    `enviados` of them and closes the connection: a body cut short."""

    def atender(peticion):
        atendedor = peticion.atendedor
        atendedor.send_response(200)
        atendedor.send_header("Content-Type", "application/octet-stream")
        atendedor.send_header("Content-Disposition", f'attachment; filename="{nombre}"')
        atendedor.send_header("Content-Length", str(anunciados))
        atendedor.end_headers()
        atendedor.wfile.write(b"x" * enviados)
        atendedor.wfile.flush()
        atendedor.close_connection = True
        atendedor.connection.shutdown(socket.SHUT_RDWR)

    return atender


class _CerrojoPuertos:
    """The ports' lock, held once by this process while any fixed-port server runs (a second flock
    on a second descriptor of this process would wait for the first forever). It is taken within
    PLAZO_CERROJO, and the holder's PID and command line are written into it, so that a run kept
    waiting says by whom."""

    _mutex = threading.Lock()
    _fd = None
    _usos = 0

    @classmethod
    def tomar(cls):
        with cls._mutex:
            if cls._usos == 0:
                cls._fd = _tomar_cerrojo(CERROJO_PUERTOS, PLAZO_CERROJO)
            cls._usos += 1

    @classmethod
    def soltar(cls):
        with cls._mutex:
            cls._usos -= 1
            if cls._usos == 0:
                os.close(cls._fd)  # closing the last descriptor releases the lock
                cls._fd = None


def _tomar_cerrojo(ruta, plazo):
    """An exclusive flock on `ruta` within `plazo` s; answers its descriptor. flock has no wait
    with a deadline, so the attempts are repeated until one succeeds or the deadline passes."""
    fd = os.open(ruta, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o600)
    limite = time.monotonic() + plazo
    while True:
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            break
        except BlockingIOError:
            if time.monotonic() > limite:
                dueno = os.pread(fd, 4096, 0).decode("utf-8", "replace").strip() or "desconocido"
                os.close(fd)
                raise AssertionError(
                    f"el cerrojo de los puertos de prueba {ruta} sigue tomado tras {plazo:g} s; lo tiene: "
                    f"{dueno}. Otra copia del proyecto que pruebe a la vez en esta máquina debe configurarse "
                    f"con otros puertos: cmake --preset pruebas -DMORVELA_PUERTO_APP=… "
                    f"-DMORVELA_PUERTO_DESCARGAS=…") from None
            time.sleep(0.1)
    with open("/proc/self/cmdline", "rb") as archivo:
        orden = archivo.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
    os.ftruncate(fd, 0)
    os.pwrite(fd, f"PID {os.getpid()}: {orden}\n".encode(), 0)
    return fd


class ServidorHttps:
    """A loopback HTTPS server at a compiled-in origin, with the test root's server certificate.

    Answers come from `rutas` (path → Respuesta, or a function of a Peticion that answers one), then
    from `manejador` (same kind of function), else 404. Every request is kept in `peticiones`.
    """

    def __init__(self, origen, manejador=None):
        partes = urllib.parse.urlsplit(origen)
        self.origen = origen
        self.rutas = {}
        self.manejador = manejador
        self.peticiones = []
        self._mutex = threading.Lock()
        contexto = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        contexto.load_cert_chain(os.path.join(DIR_PKI, "servidor.pem"), os.path.join(DIR_PKI, "servidor.key"))
        _CerrojoPuertos.tomar()
        try:
            self._servidor = http.server.ThreadingHTTPServer((partes.hostname, partes.port), self._clase_atendedor())
        except BaseException:
            _CerrojoPuertos.soltar()
            raise
        self._servidor.daemon_threads = True
        self._servidor.block_on_close = False
        # The handshake is left to each connection's own thread: one client that connects and says
        # nothing must not hold up the others.
        self._servidor.socket = contexto.wrap_socket(self._servidor.socket, server_side=True,
                                                     do_handshake_on_connect=False)
        self._hilo = threading.Thread(target=self._servidor.serve_forever, kwargs={"poll_interval": 0.05},
                                      daemon=True)
        self._hilo.start()

    def fijar(self, ruta, respuesta, tipo="text/html; charset=utf-8"):
        """Answers `ruta` with a Respuesta, a function of the Peticion, or a text/bytes body of `tipo`."""
        if isinstance(respuesta, (str, bytes)):
            respuesta = Respuesta(respuesta, tipo=tipo)
        with self._mutex:
            self.rutas[ruta] = respuesta

    def peticiones_a(self, ruta):
        with self._mutex:
            return [p for p in self.peticiones if p.ruta == ruta]

    def _responder(self, atendedor):
        longitud = int(atendedor.headers.get("Content-Length") or 0)
        peticion = Peticion(atendedor, atendedor.rfile.read(longitud) if longitud else b"")
        with self._mutex:
            self.peticiones.append(peticion)
            respuesta = self.rutas.get(peticion.ruta, self.manejador)
        if callable(respuesta):
            respuesta = respuesta(peticion)
            if respuesta is None:
                return
        if respuesta is None:
            respuesta = Respuesta("no encontrado", estado=404, tipo="text/plain; charset=utf-8")
        atendedor.send_response(respuesta.estado)
        atendedor.send_header("Content-Type", respuesta.tipo)
        atendedor.send_header("Content-Length", str(len(respuesta.cuerpo)))
        for clave, valor in respuesta.cabeceras.items():
            atendedor.send_header(clave, valor)
        atendedor.end_headers()
        if atendedor.command != "HEAD":
            atendedor.wfile.write(respuesta.cuerpo)

    def _clase_atendedor(self):
        servidor = self

        class Atendedor(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"
            timeout = 30

            def _atender(self):
                servidor._responder(self)

            do_GET = do_POST = do_HEAD = do_PUT = do_DELETE = do_OPTIONS = do_PATCH = _atender

            def log_message(self, formato, *argumentos):
                pass

        return Atendedor

    def detener(self):
        if self._servidor is None:
            return
        self._servidor.shutdown()
        self._servidor.server_close()
        self._servidor = None
        _CerrojoPuertos.soltar()


def _expresion_exacta(texto):
    """An extended regular expression (xdotool's kind) that matches exactly `texto`."""
    return "^" + re.sub(r"([.^$*+?()\[\]{}|\\])", r"\\\1", texto) + "$"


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

    def parar(self):
        self._fin.set()
        self._hilo.join(2)
        return self.maximo - self.antes



class PruebaE2E(unittest.TestCase):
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
        return _leer_jsonl(self.entorno.abiertos)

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

    # A page of the web application

    def abrir_en_la_app(self, pagina, extra=None, argv=None):
        """Serves `pagina` at the web application's start address and starts the shell with the
        support log on, which enters it from the local page once /health answers. `argv` runs the
        shell under the given command (its last argument is the shell's path)."""
        self.app = self.servir_app()
        self.app.fijar("/health", Respuesta("ok", tipo="text/plain"))
        self.app.fijar("/", pagina)
        self.app.fijar("/favicon.ico", Respuesta(b"", estado=204))
        if argv is None:
            self.cascaron = self.iniciar_cascaron(log=True, extra=extra)
        else:
            self.cascaron = self.iniciar([*argv, BINARIO], {**(extra or {}), "MORVELA_LOG": "1"}, nombre="cascarón")

    def informe(self, nombre, tiempo=PLAZO):
        """What the page posted to /resultado/`nombre`, as JSON; fails at once if the shell ends first."""
        def llegado():
            if self.cascaron.codigo is not None:
                raise AssertionError(f"the shell ended with {self.cascaron.codigo} before the page reported {nombre!r}")
            return self.app.peticiones_a("/resultado/" + nombre)
        return json.loads(esperar(llegado, tiempo, f"la página no informó de {nombre!r}")[0].cuerpo)

    # The display

    def xdotool(self, *argumentos, tiempo=PLAZO):
        try:
            hecho = subprocess.run(["xdotool", *map(str, argumentos)], env=self.variables(), capture_output=True,
                                   text=True, timeout=tiempo)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"xdotool {' '.join(map(str, argumentos))}: sin respuesta en {tiempo:g} s") from None
        return hecho

    def esperar_ventana(self, nombre, tiempo=PLAZO, exacto=True):
        """The id of a visible window named `nombre` (a regular expression when not `exacto`).
        xdotool's own --sync fails outright when a window it found is destroyed under it (a
        closing window of another start), so the search is repeated until the deadline."""
        patron = _expresion_exacta(nombre) if exacto else nombre
        ultimo = []

        def buscar():
            hecho = self.xdotool("search", "--onlyvisible", "--name", patron, tiempo=tiempo)
            ultimo[:] = [hecho.stderr.strip()]
            ids = hecho.stdout.split()
            return int(ids[0]) if hecho.returncode == 0 and ids else None

        try:
            return esperar(buscar, tiempo, f"ninguna ventana {nombre!r}")
        except AssertionError as error:
            raise AssertionError(f"{error}: {ultimo[0] if ultimo else ''}") from None

    def ventanas(self, nombre, exacto=True):
        """The ids of the visible windows named `nombre`, now, without waiting."""
        patron = _expresion_exacta(nombre) if exacto else nombre
        return [int(i) for i in self.xdotool("search", "--onlyvisible", "--name", patron).stdout.split()]

    def geometria(self, ventana):
        """{'x', 'y', 'ancho', 'alto'} of a window, from xdotool getwindowgeometry."""
        hecho = self.xdotool("getwindowgeometry", "--shell", ventana)
        valores = dict(linea.split("=", 1) for linea in hecho.stdout.split() if "=" in linea)
        return {"x": int(valores["X"]), "y": int(valores["Y"]), "ancho": int(valores["WIDTH"]),
                "alto": int(valores["HEIGHT"])}

    def enfocar(self, ventana):
        self.xdotool("windowfocus", "--sync", ventana)

    def enviar_teclas(self, *teclas, ventana=None):
        """Sends key names (xdotool's, like "Return" or "ctrl+w"), after focusing `ventana` if given."""
        if ventana is not None:
            self.enfocar(ventana)
        self.xdotool("key", "--delay", "30", *teclas)

    def escribir_texto(self, texto, ventana=None):
        if ventana is not None:
            self.enfocar(ventana)
        self.xdotool("type", "--delay", "20", texto)

    def captura(self, ruta=None):
        """A PNG of the whole display; by default in the test's folder, which goes when the test ends."""
        ruta = ruta or os.path.join(self.entorno.base, f"captura-{time.monotonic_ns()}.png")
        subprocess.run(["/usr/bin/import", "-display", self.pantalla.display, "-window", "root", ruta],
                       env=self.variables(), check=True, capture_output=True, timeout=30)
        return ruta


class PruebaE2ESinBus(PruebaE2E):
    """The same world without a session bus, for what must work without one."""

    con_bus = False
