"""The ports' lock, which keeps two test runs off the compiled-in ports at once.

The ports are the machine's, so their lock is too: every checkout, whichever user runs it and
whether or not its session has a runtime folder, takes the same file, named after the two ports
(checkouts configured with other ports do not wait for each other). The integration tests' servers
(tests/apoyo/servidor_https.h) follow the same rule."""

import fcntl
import os
import stat
import threading
import time
import urllib.parse

from .configuracion import ORIGEN_APP, ORIGEN_DESCARGAS

# Longer than any one test holds the lock, shorter than CTest gives a whole file of tests.
PLAZO_CERROJO = 120.0
# Where the README says what to do when a test port is taken.
REMEDIO = "README.md, «Test ports»"


def carpeta_cerrojo():
    """/run/lock, the machine's folder for locks, where it is a sticky folder anyone may write to;
    else /tmp. Never the user's runtime folder nor a build folder: another checkout would not look there."""
    try:
        modo = os.stat("/run/lock").st_mode
    except OSError:
        modo = 0
    if stat.S_ISDIR(modo) and modo & stat.S_ISVTX and modo & stat.S_IWOTH:
        return "/run/lock"
    return "/tmp"


def _puerto(origen):
    partes = urllib.parse.urlsplit(origen)
    return partes.port or 443


def ruta_cerrojo(origen_app=ORIGEN_APP, origen_descargas=ORIGEN_DESCARGAS):
    return os.path.join(carpeta_cerrojo(),
                        f"morvela-puertos-{_puerto(origen_app)}-{_puerto(origen_descargas)}.lock")


CERROJO_PUERTOS = ruta_cerrojo()


def _abrir_cerrojo(ruta):
    """The lock file, opened without following a link and only when this user owns it: in a folder
    that every user writes to, a name made beforehand by someone else is no lock of ours. It is
    readable by all (0644), so that a run of another user kept waiting can say who holds it."""
    try:
        fd = os.open(ruta, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC | os.O_NOFOLLOW, 0o644)
    except OSError as error:
        raise AssertionError(f"no se pudo abrir el cerrojo de los puertos de prueba {ruta}: {error}; "
                             f"véase {REMEDIO}") from None
    datos = os.fstat(fd)
    if datos.st_uid != os.geteuid() or not stat.S_ISREG(datos.st_mode):
        os.close(fd)
        raise AssertionError(f"el cerrojo de los puertos de prueba {ruta} es de otro usuario (uid {datos.st_uid}) "
                             f"o no es un archivo: otro usuario prueba en estos puertos; véase {REMEDIO}")
    os.fchmod(fd, 0o644)  # whatever the umask
    return fd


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
    fd = _abrir_cerrojo(ruta)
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
                    f"-DMORVELA_PUERTO_DESCARGAS=… (véase {REMEDIO})") from None
            time.sleep(0.1)
    with open("/proc/self/cmdline", "rb") as archivo:
        orden = archivo.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
    os.ftruncate(fd, 0)
    os.pwrite(fd, f"PID {os.getpid()}: {orden}\n".encode(), 0)
    return fd

