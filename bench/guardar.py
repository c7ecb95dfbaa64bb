#!/usr/bin/python3
"""Saving a 64 MiB blob from a page of the web application, in the real shell, against baselines.

The shell of the test build runs in a world of its own (display, session bus with the recording
file manager, temporary home and Downloads), with a loopback HTTPS server as the web application.
Its page takes the blob from the server and then, on each order of this script:

- "guardar": what the bridge's file saving does: the blob read as a data URL by the engine's file
  reader, the Base64 text after the first comma, `guardar_archivo` with it; timed from the start of
  the reading to the resolved promise, and the file checked on disk afterwards;
- "subir": the baseline: the same blob POSTed by a plain fetch to the loopback server, which writes
  it to a file in the same folder; timed from the call to the resolved answer;
- "rechazar": where the time goes: the same call as "guardar" with a name that is not text, which
  the shell refuses after reading and parsing the whole body, before decoding or writing anything.

Between runs the script resets the UI process's peak RSS (/proc/PID/clear_refs, 5) and reads
VmRSS; after a run it reads VmHWM, so each run's peak growth is VmHWM after minus VmRSS before.
A second baseline is the decode-and-write alone, here in this process: Python's strict decoder on
the same Base64 text and one write of the result into the same folder.

Prints medians over the runs (after one warm-up of each side): MiB/s of file content, each run's
ratio against the fetch in the same round, and the peak RSS growth as a multiple of the file size.
Targets: at least 200 MiB/s, growth at most 4 times the file size.

    bench/guardar.py [--binario build/pruebas/MorvelaLite] [--mib 64] [--corridas 5]
"""

import argparse
import base64
import hashlib
import json
import os
import statistics
import sys
import threading
import time
import urllib.parse

RAIZ = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(RAIZ, "tests", "e2e"))

import arnes  # noqa: E402
from arnes import Respuesta  # noqa: E402

MIB = 1 << 20
NOMBRE = "banco.bin"

PAGINA = """<!doctype html>
<html lang="es"><head><meta charset="utf-8"><title>Banco de guardado</title></head>
<body><script>
(async () => {
  const invocar = window.__CASCARON__.invocar;
  const paso = async (datos) =>
    (await fetch("/paso", { method: "POST", body: JSON.stringify(datos) })).json();

  // The bridge's reading of a blob: a data URL from the engine's file reader, the part after
  // the first comma.
  const blobABase64 = (blob) => new Promise((resolver, rechazar) => {
    const lector = new FileReader();
    lector.onload = () => resolver(lector.result.slice(lector.result.indexOf(",") + 1));
    lector.onerror = () => rechazar(new Error("No se pudo leer el archivo generado."));
    lector.readAsDataURL(blob);
  });

  try {
    const blob = await (await fetch("/datos", { cache: "no-store" })).blob();
    let orden = await paso({ fase: "listo", tamano: blob.size });
    while (orden.hacer) {
      let medida;
      if (orden.hacer === "guardar") {
        const t0 = performance.now();
        const texto = await blobABase64(blob);
        const t1 = performance.now();
        const ruta = await invocar("guardar_archivo", { nombre: orden.nombre, base64: texto });
        const t2 = performance.now();
        medida = { total: t2 - t0, lectura: t1 - t0, comando: t2 - t1, ruta };
      } else if (orden.hacer === "rechazar") {
        // The same call with a name that is not text: the shell reads and parses the whole body,
        // then refuses the first argument, so nothing is decoded or written.
        const t0 = performance.now();
        const texto = await blobABase64(blob);
        const t1 = performance.now();
        let mensaje = null;
        try {
          await invocar("guardar_archivo", { nombre: 0, base64: texto });
        } catch (error) {
          mensaje = error.message;
        }
        const t2 = performance.now();
        JSON.stringify({ nombre: orden.nombre, base64: texto });
        medida = { total: t2 - t0, lectura: t1 - t0, comando: t2 - t1, mensaje,
                   serializar: performance.now() - t2 };
      } else {
        const t0 = performance.now();
        const respuesta = await fetch("/subir?nombre=" + encodeURIComponent(orden.nombre),
                                      { method: "POST", body: blob });
        await respuesta.text();
        medida = { total: performance.now() - t0, estado: respuesta.status };
      }
      orden = await paso({ fase: "hecho", ...medida });
    }
  } catch (error) {
    await paso({ fase: "error", mensaje: String(error && error.message || error) });
  }
})();
</script></body></html>
"""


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


class Director:
    """Answers the page's /paso: hands out the orders in turn and keeps what each run measured."""

    def __init__(self, ordenes, datos, descargas):
        self.ordenes = list(ordenes)
        self.datos = datos
        self.huella = hashlib.sha256(datos).hexdigest()
        self.descargas = descargas
        self.pid = None
        self.medidas = []
        self.error = None
        self.fin = threading.Event()
        self._actual = None
        self._rss_antes = 0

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
        if mensaje["fase"] == "listo" and mensaje["tamano"] != len(self.datos):
            self.error = f"the page read {mensaje['tamano']} bytes of {len(self.datos)}"
        if mensaje["fase"] == "hecho":
            pico = leer_estado(self.pid)["VmHWM"]
            self._comprobar_archivo(mensaje)
            self.medidas.append({**self._actual, **mensaje, "crecimiento": pico - self._rss_antes})
        if not self.ordenes or self.error:
            self.fin.set()
            return Respuesta("{}", tipo="application/json")
        self._actual = self.ordenes.pop(0)
        reiniciar_pico(self.pid)
        self._rss_antes = leer_estado(self.pid)["VmRSS"]
        return Respuesta(json.dumps({"hacer": self._actual["hacer"], "nombre": NOMBRE}), tipo="application/json")

    def _comprobar_archivo(self, mensaje):
        ruta = os.path.join(self.descargas, NOMBRE)
        if self._actual["hacer"] == "rechazar":
            if not str(mensaje.get("mensaje")).startswith("invalid args `nombre` for command `guardar_archivo`: "):
                self.error = f"the refused call answered {mensaje.get('mensaje')!r}"
            if os.path.exists(ruta):
                self.error = "a refused call left a file"
            return
        if self._actual["hacer"] == "guardar" and mensaje.get("ruta") != ruta:
            self.error = f"saved at {mensaje.get('ruta')!r}, not {ruta!r}"
        with open(ruta, "rb") as archivo:
            if hashlib.sha256(archivo.read()).hexdigest() != self.huella:
                self.error = "the file on disk differs from the blob"
        # Each run finds the name free, as the first save of a file does.
        os.remove(ruta)


def subir(descargas):
    """The baseline's receiving end: the posted body written to one file in the same folder."""

    def atender(peticion):
        nombre = urllib.parse.parse_qs(urllib.parse.urlsplit(peticion.objetivo).query)["nombre"][0]
        with open(os.path.join(descargas, os.path.basename(nombre)), "wb") as archivo:
            archivo.write(peticion.cuerpo)
        return Respuesta("ok", tipo="text/plain")

    return atender


def decodificar_y_escribir(texto, ruta, corridas):
    """MiB/s of the decode-and-write alone on the same text, median of `corridas`."""
    tiempos = []
    for _ in range(corridas):
        inicio = time.perf_counter()
        contenido = base64.b64decode(texto, validate=True)
        with open(ruta, "wb") as archivo:
            archivo.write(contenido)
        tiempos.append(time.perf_counter() - inicio)
        del contenido
        os.remove(ruta)
    return statistics.median(tiempos)


def ordenes(corridas):
    """One warm-up of each side, then `corridas` rounds, each starting with the next side in turn."""
    lados = ("guardar", "subir", "rechazar")
    lista = [{"hacer": lado, "ronda": -1} for lado in lados]
    for ronda in range(corridas):
        lista += [{"hacer": lado, "ronda": ronda} for lado in lados[ronda % 3:] + lados[:ronda % 3]]
    return lista


def medir(binario, tamano, corridas):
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

        datos = os.urandom(tamano)
        director = Director(ordenes(corridas), datos, entorno.descargas)
        servidor = arnes.ServidorHttps(arnes.ORIGEN_APP)
        pendientes.append(servidor.detener)
        servidor.fijar("/health", Respuesta("ok", tipo="text/plain"))
        servidor.fijar("/", PAGINA)
        servidor.fijar("/datos", Respuesta(datos, tipo="application/octet-stream"))
        servidor.fijar("/paso", director)
        servidor.fijar("/subir", subir(entorno.descargas))

        cascaron = arnes.Proceso([binario], variables(), nombre="cascarón")
        pendientes.append(cascaron.detener)
        director.pid = cascaron.pid
        if not director.fin.wait(600):
            raise RuntimeError("the page did not finish within 600 s")
        if director.error:
            raise RuntimeError("the page failed: " + director.error)

        texto = base64.b64encode(datos)
        decodificar = decodificar_y_escribir(texto, os.path.join(entorno.descargas, NOMBRE), corridas)
        return [m for m in director.medidas if m["ronda"] >= 0], decodificar
    finally:
        for detener in reversed(pendientes):
            detener()
        for pid in arnes._hijos_de(os.getpid()):
            arnes._terminar_pid(pid, 2.0)


def main():
    argumentos = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    argumentos.add_argument("--binario", default=os.path.join(RAIZ, "build", "pruebas", "MorvelaLite"))
    argumentos.add_argument("--mib", type=int, default=64)
    argumentos.add_argument("--corridas", type=int, default=5)
    opciones = argumentos.parse_args()
    tamano = opciones.mib * MIB

    medidas, decodificar = medir(opciones.binario, tamano, opciones.corridas)
    por_lado = {lado: {m["ronda"]: m for m in medidas if m["hacer"] == lado} for lado in ("guardar", "subir", "rechazar")}
    guardados, subidas, rechazos = por_lado["guardar"], por_lado["subir"], por_lado["rechazar"]
    for ronda, m in guardados.items():
        s, r = subidas[ronda], rechazos[ronda]
        print(f"round {ronda + 1}: save {m['total']:.0f} ms (reading {m['lectura']:.0f} ms, command "
              f"{m['comando']:.0f} ms), growth {m['crecimiento'] / MIB:.0f} MiB; fetch {s['total']:.0f} ms, "
              f"growth {s['crecimiento'] / MIB:.0f} MiB; refused call {r['comando']:.0f} ms, growth "
              f"{r['crecimiento'] / MIB:.0f} MiB", file=sys.stderr)

    def mediana(lado, clave):
        return statistics.median(m[clave] for m in lado.values())

    velocidad = lambda ms: tamano / MIB / (ms / 1000)
    guardar, fetch = mediana(guardados, "total"), mediana(subidas, "total")
    # Each ratio is taken within one round, whose sides met the same load, then the median.
    razon = statistics.median(subidas[r]["total"] / m["total"] for r, m in guardados.items())
    crecimiento = mediana(guardados, "crecimiento")

    print(f"save of {opciones.mib} MiB through guardar_archivo, {opciones.corridas} runs (medians): "
          f"{velocidad(guardar):.0f} MiB/s of file content, {guardar:.0f} ms from the call to the resolved "
          f"promise (target >= 200 MiB/s)")
    print(f"  of which: file reader and Base64 part {mediana(guardados, 'lectura'):.0f} ms; the command "
          f"{mediana(guardados, 'comando'):.0f} ms; the same command refused after its body was read and "
          f"parsed {mediana(rechazos, 'comando'):.0f} ms; JSON.stringify of the arguments alone "
          f"{mediana(rechazos, 'serializar'):.0f} ms")
    print(f"baseline, plain fetch POST of the blob to the loopback server, which writes the file: "
          f"{velocidad(fetch):.0f} MiB/s ({fetch:.0f} ms); save speed / fetch speed {razon:.2f}")
    print(f"baseline, decode-and-write alone (Python, strict, in this process): "
          f"{velocidad(decodificar * 1000):.0f} MiB/s ({decodificar * 1000:.0f} ms); save speed / its speed "
          f"{decodificar * 1000 / guardar:.2f}")
    print(f"UI process peak RSS growth during a save: {crecimiento / MIB:.0f} MiB = "
          f"{crecimiento / tamano:.2f} x the file size (target <= 4); during the refused call "
          f"{mediana(rechazos, 'crecimiento') / MIB:.0f} MiB; during the fetch "
          f"{mediana(subidas, 'crecimiento') / MIB:.0f} MiB")


if __name__ == "__main__":
    main()
