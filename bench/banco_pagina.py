"""What the benchmarks that a page drives share: a program of the test build (the shell, or a helper
that stands for its UI process) in a world of its own, with a loopback HTTPS server at the web
application's origin whose page takes its orders from the benchmark.

The page fetches a blob of random bytes once. Then, for each order, it does one run of the side
the order names and posts what it measured to /paso, which answers the next order. Between runs
the benchmark resets the program's peak RSS (/proc/PID/clear_refs, 5) and reads VmRSS; after a run
it reads VmHWM, so each run's peak growth is VmHWM after minus VmRSS before. It also reads the CPU
time of the program and of the web engine's processes around each run, which tells in which
process the time of a run went.

Every page gets the helpers of PAGINA_COMUN: `blobABase64`, the bridge's reading of a blob (a data
URL from the engine's file reader, the part after the first comma), and the side "pagina", the
page-side path: the same reading, then a plain fetch() POST of the JSON text of the saving
command's arguments to the loopback server, which reads it whole and throws it away.
"""

import json
import os
import statistics
import sys
import threading
import time

RAIZ = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(RAIZ, "tests", "e2e"))

import arnes  # noqa: E402
from arnes import Respuesta  # noqa: E402

MIB = 1 << 20
NOMBRE = "banco.bin"
ESPERA_PAGINA = 120
CPU_POR_SEGUNDO = os.sysconf("SC_CLK_TCK")

# The page's script: `LADOS` is replaced with an object literal's members, each side's function of
# the Base64 text, the order and the blob, answering what it measured (times from Date.now(), in ms, so that
# they compare with the UI process's real-time clock).
PAGINA_COMUN = """<!doctype html>
<html lang="es"><head><meta charset="utf-8"><title>Banco</title></head>
<body><script>
"use strict";
const NOMBRE = "__NOMBRE__";
const paso = async (datos) =>
  (await fetch("/paso", { method: "POST", body: JSON.stringify(datos) })).json();

const blobABase64 = (blob) => new Promise((resolver, rechazar) => {
  const lector = new FileReader();
  lector.onload = () => resolver(lector.result.slice(lector.result.indexOf(",") + 1));
  lector.onerror = () => rechazar(new Error("No se pudo leer el archivo generado."));
  lector.readAsDataURL(blob);
});

const lados = {
  pagina: async (texto) => {
    const cuerpo = JSON.stringify({ nombre: NOMBRE, base64: texto });
    const armado = Date.now();
    const respuesta = await fetch("/pagina", { method: "POST", body: cuerpo });
    await respuesta.text();
    return { armado, estado: respuesta.status };
  },
  __LADOS__
};

(async () => {
  try {
    const blob = await (await fetch("/datos", { cache: "no-store" })).blob();
    let orden = await paso({ fase: "listo", tamano: blob.size });
    while (orden.hacer) {
      const inicio = Date.now();
      const texto = await blobABase64(blob);
      const leido = Date.now();
      const medida = await lados[orden.hacer](texto, orden, blob);
      const fin = Date.now();
      orden = await paso({ fase: "hecho", inicio, leido, fin, ...medida });
    }
  } catch (error) {
    await paso({ fase: "error", mensaje: String(error && error.message || error) });
  }
})();
</script></body></html>
"""


def pagina(lados):
    """The page with the given sides' members added to the common ones."""
    return PAGINA_COMUN.replace("__NOMBRE__", NOMBRE).replace("__LADOS__", lados)


def leer_estado(pid):
    """VmRSS and VmHWM of a process, in bytes."""
    valores = {}
    with open(f"/proc/{pid}/status") as archivo:
        for linea in archivo:
            clave, _, resto = linea.partition(":")
            if clave in ("VmRSS", "VmHWM"):
                valores[clave] = int(resto.split()[0]) * 1024
    return valores


def reiniciar_pico(pid):
    with open(f"/proc/{pid}/clear_refs", "w") as archivo:
        archivo.write("5")


def _estado_proceso(pid):
    """(name, parent, user + system CPU seconds) of a process, from /proc/PID/stat."""
    with open(f"/proc/{pid}/stat") as archivo:
        texto = archivo.read()
    nombre = texto[texto.index("(") + 1:texto.rindex(")")]
    campos = texto[texto.rindex(")") + 2:].split()
    return nombre, int(campos[1]), (int(campos[11]) + int(campos[12])) / CPU_POR_SEGUNDO


def tiempos_cpu(pid):
    """CPU seconds of the program (UI) and of its descendants by kind: the web engine's web
    processes (web) and its network process (red); the sandbox's launchers count for nothing."""
    procesos = {}
    for nombre in os.listdir("/proc"):
        if nombre.isdigit():
            try:
                procesos[int(nombre)] = _estado_proceso(int(nombre))
            except (OSError, ValueError):
                pass
    tiempos = {"ui": 0.0, "web": 0.0, "red": 0.0}
    if pid in procesos:
        tiempos["ui"] = procesos[pid][2]
    hijos = {}
    for otro, (_, padre, _) in procesos.items():
        hijos.setdefault(padre, []).append(otro)
    pendientes = list(hijos.get(pid, []))
    while pendientes:
        actual = pendientes.pop()
        pendientes.extend(hijos.get(actual, []))
        nombre, _, cpu = procesos[actual]
        if nombre.startswith("WebKitWebProces"):
            tiempos["web"] += cpu
        elif nombre.startswith("WebKitNetworkPr"):
            tiempos["red"] += cpu
    return tiempos


class Director:
    """Answers the page's /paso: hands out the orders in turn and keeps what each run measured,
    with the UI process's peak RSS growth (`crecimiento`, bytes) and the CPU seconds of each
    process during the run (`cpu`). `comprobar(orden, mensaje)` answers an error text for a run
    that did not do what it should, or nothing."""

    def __init__(self, ordenes, tamano, comprobar=None):
        self.ordenes = list(ordenes)
        self.tamano = tamano
        self.comprobar = comprobar
        self.pid = None
        self.medidas = []
        self.error = None
        self.fin = threading.Event()
        self.listo = threading.Event()
        self._actual = None
        self._rss_antes = 0
        self._cpu_antes = None

    def __call__(self, peticion):
        try:
            return self._atender(json.loads(peticion.cuerpo))
        except Exception as error:  # a failure here must end the run, not leave the page waiting
            self.error = f"{type(error).__name__}: {error}"
            self.fin.set()
            raise

    def _atender(self, mensaje):
        if mensaje["fase"] == "error":
            self.error = mensaje["mensaje"]
            self.fin.set()
            return Respuesta("{}", tipo="application/json")
        if mensaje["fase"] == "listo":
            self.listo.set()
            if mensaje["tamano"] != self.tamano:
                self.error = f"the page read {mensaje['tamano']} bytes of {self.tamano}"
        if mensaje["fase"] == "hecho":
            pico = leer_estado(self.pid)["VmHWM"]
            despues = tiempos_cpu(self.pid)
            cpu = {clave: despues[clave] - self._cpu_antes[clave] for clave in despues}
            if self.comprobar and not self.error:
                self.error = self.comprobar(self._actual, mensaje)
            self.medidas.append({**self._actual, **mensaje, "crecimiento": pico - self._rss_antes, "cpu": cpu})
        if not self.ordenes or self.error:
            self.fin.set()
            return Respuesta("{}", tipo="application/json")
        self._actual = self.ordenes.pop(0)
        reiniciar_pico(self.pid)
        self._rss_antes = leer_estado(self.pid)["VmRSS"]
        self._cpu_antes = tiempos_cpu(self.pid)
        return Respuesta(json.dumps({"hacer": self._actual["hacer"], "nombre": NOMBRE}), tipo="application/json")


def ordenes(lados, corridas):
    """One warm-up of each side, then `corridas` rounds, each starting with the next side in turn."""
    lista = [{"hacer": lado, "ronda": -1} for lado in lados]
    for ronda in range(corridas):
        primero = ronda % len(lados)
        lista += [{"hacer": lado, "ronda": ronda} for lado in lados[primero:] + lados[:primero]]
    return lista


def descartar(servidor):
    """The page-side path's receiving end: the body was read whole by the server; it is dropped,
    and so is the server's record of it."""

    def atender(peticion):
        with servidor._mutex:
            servidor.peticiones.clear()
        return Respuesta("ok", tipo="text/plain")

    return atender


def medir(argv, html, director, datos, rutas=None, con_entorno=None, tiempo=900):
    """Runs `argv` (its first element the program, `{origen}` in any element replaced by the web
    application's origin) in a world of its own until `director` has handed out every order.
    `con_entorno(entorno)` is called first with the world's folders; then `rutas` adds routes to
    the server (path → a function of the server answering the route's answer).
    Answers the measures of the rounds, without the warm-ups."""
    arnes._hacerse_recolector()
    entorno = arnes.Entorno()
    pendientes = [entorno.borrar]
    try:
        pantalla = arnes.Pantalla(os.path.join(entorno.base, "xvfb.log"))
        pendientes.append(pantalla.detener)
        bus = arnes.BusSesion(entorno.base)
        pendientes.append(bus.detener)
        variables = lambda: entorno.variables(pantalla.display, bus.direccion)
        falsos = arnes.ServiciosFalsos(bus, entorno.registros, variables())
        pendientes.append(falsos.detener)

        servidor = arnes.ServidorHttps(arnes.ORIGEN_APP)
        pendientes.append(servidor.detener)
        servidor.fijar("/health", Respuesta("ok", tipo="text/plain"))
        servidor.fijar("/", html)
        servidor.fijar("/datos", Respuesta(datos, tipo="application/octet-stream"))
        servidor.fijar("/paso", director)
        servidor.fijar("/pagina", descartar(servidor))
        if con_entorno:
            con_entorno(entorno)
        for ruta, hacer in (rutas or {}).items():
            servidor.fijar(ruta, hacer(servidor))

        programa = arnes.Proceso([parte.replace("{origen}", arnes.ORIGEN_APP) for parte in argv], variables(),
                                 nombre=os.path.basename(argv[0]))
        pendientes.append(programa.detener)
        director.pid = programa.pid
        inicio = time.monotonic()
        limite = inicio + tiempo
        while not director.fin.wait(0.5):
            # A page that never came is no measure: the port stays locked for others meanwhile.
            if not director.listo.is_set() and time.monotonic() > inicio + ESPERA_PAGINA:
                raise RuntimeError(f"{argv[0]} did not show the page within {ESPERA_PAGINA} s")
            if programa.codigo is not None:
                ultimas = "\n".join(programa.lineas()[-15:])
                raise RuntimeError(f"{argv[0]} ended with {programa.codigo} in the middle of "
                                   f"{director._actual}:\n{ultimas}")
            if time.monotonic() > limite:
                raise RuntimeError(f"the page did not finish within {tiempo} s")
        if director.error:
            raise RuntimeError("the page failed: " + director.error)
        return [m for m in director.medidas if m["ronda"] >= 0]
    finally:
        for detener in reversed(pendientes):
            detener()
        for pid in arnes._hijos_de(os.getpid()):
            arnes._terminar_pid(pid, 2.0)


def por_lado(medidas, lados):
    """{side: {round: measure}}."""
    return {lado: {m["ronda"]: m for m in medidas if m["hacer"] == lado} for lado in lados}


def mediana(lado, clave):
    """Median over the rounds of one key of a side's measures, or of a function of a measure."""
    return statistics.median(clave(m) if callable(clave) else m[clave] for m in lado.values())


def total(medida):
    """A run's time from the start of the reading to its end, in ms."""
    return medida["fin"] - medida["inicio"]


def razon(lado, base, clave=total):
    """Median over the rounds of the ratio side / base, each taken within one round, whose two
    sides met the same load."""
    valor = clave if callable(clave) else (lambda m: m[clave])
    return statistics.median(valor(m) / valor(base[r]) for r, m in lado.items())


def cpu(lado, proceso):
    return mediana(lado, lambda m: m["cpu"][proceso] * 1000)


def describir_cpu(lado):
    return f"CPU ms: UI {cpu(lado, 'ui'):.0f}, web {cpu(lado, 'web'):.0f}, network {cpu(lado, 'red'):.0f}"
