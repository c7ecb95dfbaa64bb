#!/usr/bin/python3
"""Saving a 64 MiB blob from a page of the web application, in the real shell, against baselines.

The shell of the test build runs in a world of its own (display, session bus with the recording
file manager, temporary home and Downloads), with a loopback HTTPS server as the web application
(bench/banco_pagina.py). Its page takes the blob from the server and then, on each order of this
script, does one run of a side:

- "guardar": what the bridge's file saving does: the blob read as a data URL by the engine's file
  reader, the Base64 text after the first comma, `guardar_archivo` with it; timed from the start of
  the reading to the resolved promise, and the file checked on disk afterwards;
- "pagina": the baseline the targets are set against, the page-side path: the same reading, then a
  plain fetch() POST of the JSON text of the same arguments to the loopback server;
- "subir": the blob itself POSTed by a plain fetch to the loopback server, which writes it to a
  file in the same folder;
- "rechazar": where the time goes: the same call as "guardar" with a name that is not text, which
  the shell refuses after reading and parsing the whole body, before decoding or writing anything.

Prints medians over the rounds (after one warm-up of each side): the save's time against the
page-side path's, each ratio taken within one round, the UI process's peak RSS growth during
each save as a multiple of the file size, and the longest hold of the UI process's main thread
during each run, seen from outside through a D-Bus property read every 10 ms (bench/retencion.py).
Targets, against the decode-and-write alone of the same run: the hold at most that baseline, the
command at most twice it; the save at most 0.7 of the page-side path's time; a growth of at most
1.5 times the file size.

The decode-and-write baseline runs once in each round, right after its save, while the page
waits for its next order, so that each ratio against it is taken under the load of its own round.
With --perfil FILE, `perf record` samples the UI process and the web processes over the measured
rounds (bench/perfil.py); --lados runs only some sides (a profile of the save alone).

    bench/guardar.py [--binario build/pruebas/MorvelaLite] [--mib 64] [--corridas 5] [--id-aplicacion ID]
                     [--lados guardar,pagina,subir,rechazar] [--perfil FILE]
"""

import argparse
import base64
import hashlib
import os
import statistics
import sys
import time
import urllib.parse

import banco_pagina
import perfil
import retencion
from banco_pagina import MIB, NOMBRE, Respuesta, mediana, total

LADOS = ("guardar", "pagina", "subir", "rechazar")

PAGINA = banco_pagina.pagina("""
  guardar: async (texto) => {
    const armado = Date.now();
    const ruta = await window.__CASCARON__.invocar("guardar_archivo", { nombre: NOMBRE, base64: texto });
    return { armado, ruta };
  },
  rechazar: async (texto) => {
    // The same call with a name that is not text: the shell reads and parses the whole body,
    // then refuses the first argument, so nothing is decoded or written.
    const armado = Date.now();
    let mensaje = null;
    try {
      await window.__CASCARON__.invocar("guardar_archivo", { nombre: 0, base64: texto });
    } catch (error) {
      mensaje = error.message;
    }
    const fin = Date.now();
    JSON.stringify({ nombre: NOMBRE, base64: texto });
    return { armado, mensaje, serializar: Date.now() - fin };
  },
  subir: async (texto, orden, blob) => {
    const armado = Date.now();
    const respuesta = await fetch("/subir?nombre=" + encodeURIComponent(orden.nombre), { method: "POST", body: blob });
    await respuesta.text();
    return { armado, estado: respuesta.status };
  },
""")


class Archivo:
    """Checks each run's outcome: a saved file is the blob, a refused call leaves nothing; the file
    goes after each run, so that every save finds the name free, as the first save of a file does."""

    def __init__(self, datos, descargas):
        self.huella = hashlib.sha256(datos).hexdigest()
        self.descargas = descargas

    def __call__(self, orden, mensaje):
        ruta = os.path.join(self.descargas, NOMBRE)
        if orden["hacer"] == "pagina":
            return None
        if orden["hacer"] == "rechazar":
            if not str(mensaje.get("mensaje")).startswith("invalid args `nombre` for command `guardar_archivo`: "):
                return f"the refused call answered {mensaje.get('mensaje')!r}"
            return "a refused call left a file" if os.path.exists(ruta) else None
        if orden["hacer"] == "guardar" and mensaje.get("ruta") != ruta:
            return f"saved at {mensaje.get('ruta')!r}, not {ruta!r}"
        with open(ruta, "rb") as archivo:
            igual = hashlib.sha256(archivo.read()).hexdigest() == self.huella
        os.remove(ruta)
        return None if igual else "the file on disk differs from the blob"


def subir(descargas):
    """The blob baseline's receiving end: the posted body written to one file in the same folder."""

    def hacer(servidor):
        def atender(peticion):
            nombre = urllib.parse.parse_qs(urllib.parse.urlsplit(peticion.objetivo).query)["nombre"][0]
            with open(os.path.join(descargas, os.path.basename(nombre)), "wb") as archivo:
                archivo.write(peticion.cuerpo)
            with servidor._mutex:
                servidor.peticiones.clear()
            return Respuesta("ok", tipo="text/plain")

        return atender

    return hacer


def decodificar_y_escribir(texto, ruta, corridas):
    """The decode-and-write alone on the same text, in ms, median of `corridas`."""
    tiempos = []
    for _ in range(corridas):
        inicio = time.perf_counter()
        contenido = base64.b64decode(texto, validate=True)
        with open(ruta, "wb") as archivo:
            archivo.write(contenido)
        tiempos.append((time.perf_counter() - inicio) * 1000)
        del contenido
        os.remove(ruta)
    return statistics.median(tiempos)


def id_aplicacion(binario):
    """The application identifier the binary was built with, from its build's cache."""
    with open(os.path.join(os.path.dirname(binario), "CMakeCache.txt")) as cache:
        for linea in cache:
            if linea.startswith("MORVELA_ID_APLICACION:"):
                return linea.split("=", 1)[1].strip()
    raise RuntimeError("no MORVELA_ID_APLICACION in the build's cache: pass --id-aplicacion")


def imprimir_guardados(guardados, tamano):
    """The save's hold of the main thread and its command against the round's own baseline."""
    for ronda, m in sorted(guardados.items()):
        print(f"round {ronda + 1}: command {m['fin'] - m['armado']:.0f} ms, main thread held {m['retencion']:.0f} ms, "
              f"decode-and-write baseline {m['base']:.0f} ms, UI CPU {m['cpu']['ui'] * 1000:.0f} ms, web CPU "
              f"{m['cpu']['web'] * 1000:.0f} ms", file=sys.stderr)
    retenido = mediana(guardados, "retencion")
    print(f"longest hold of the UI process's main thread during a save of {tamano // MIB} MiB: {retenido:.0f} ms "
          f"(most {max(m['retencion'] for m in guardados.values()):.0f}); the command {mediana(guardados, comando):.0f} "
          f"ms; decode-and-write baseline {mediana(guardados, 'base'):.0f} ms")
    print(f"  hold / baseline {mediana(guardados, lambda m: m['retencion'] / m['base']):.2f} (target <= 1); "
          f"command / baseline {mediana(guardados, lambda m: (m['fin'] - m['armado']) / m['base']):.2f} (target <= 2); "
          f"{banco_pagina.describir_cpu(guardados)}")


def comando(m):
    return m["fin"] - m["armado"]


def main():
    argumentos = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    argumentos.add_argument("--binario", default=os.path.join(banco_pagina.RAIZ, "build", "pruebas", "MorvelaLite"))
    argumentos.add_argument("--mib", type=int, default=64)
    argumentos.add_argument("--corridas", type=int, default=5)
    argumentos.add_argument("--id-aplicacion")
    argumentos.add_argument("--lados", default=",".join(LADOS))
    argumentos.add_argument("--perfil")
    opciones = argumentos.parse_args()
    tamano = opciones.mib * MIB
    ident = opciones.id_aplicacion or id_aplicacion(opciones.binario)
    lados_pedidos = tuple(lado for lado in LADOS if lado in opciones.lados.split(","))
    datos = os.urandom(tamano)
    texto = base64.b64encode(datos)
    ruta_base = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"banco-{os.getpid()}")
    perfilador = perfil.Perfil(opciones.perfil) if opciones.perfil else None
    bases = {}

    lugar = {}

    def comprobar(orden, mensaje):
        # The poller starts after the first warm-up, when the application's object surely is
        # there, and stops with the last run, before the shell and its bus go.
        if "sondeo" not in lugar:
            lugar["sondeo"] = retencion.Sondeo(director.pid, ident)
            lugar["sondeo"].iniciar()
        if perfilador and perfilador.proceso is None and director.ordenes and director.ordenes[0]["ronda"] >= 0:
            perfilador.iniciar(director.pid)
        if not director.ordenes:
            lugar["sondeo"].detener()
            if perfilador:
                perfilador.detener()
        error = lugar["archivo"](orden, mensaje)
        if orden["hacer"] == "guardar" and orden["ronda"] >= 0:
            bases[orden["ronda"]] = decodificar_y_escribir(texto, ruta_base, 1)
        return error

    director = banco_pagina.Director(banco_pagina.ordenes(lados_pedidos, opciones.corridas), tamano, comprobar)

    def preparar(entorno):
        lugar["archivo"] = Archivo(datos, entorno.descargas)
        lugar["descargas"] = entorno.descargas

    medidas = banco_pagina.medir([opciones.binario], PAGINA, director, datos,
                                 {"/subir": lambda servidor: subir(lugar["descargas"])(servidor)}, preparar)
    sondeo = lugar["sondeo"]
    if sondeo.error:
        raise RuntimeError("the main thread's poller failed: " + sondeo.error)
    for m in medidas:
        m["retencion"] = sondeo.retencion(m["armado"], m["fin"])
    if perfilador:
        perfilador.ventanas(medidas)
    lados = banco_pagina.por_lado(medidas, LADOS)
    guardados, paginas, subidas, rechazos = (lados[lado] for lado in LADOS)
    for ronda, m in guardados.items():
        m["base"] = bases[ronda]
    if lados_pedidos != LADOS:
        imprimir_guardados(guardados, tamano)
        return
    for ronda, m in guardados.items():
        print(f"round {ronda + 1}: save {total(m):.0f} ms (reading {m['leido'] - m['inicio']:.0f} ms, command "
              f"{m['fin'] - m['armado']:.0f} ms, main thread held {m['retencion']:.0f} ms), growth "
              f"{m['crecimiento'] / MIB:.0f} MiB; page-side path "
              f"{total(paginas[ronda]):.0f} ms; fetch of the blob {subidas[ronda]['fin'] - subidas[ronda]['armado']:.0f}"
              f" ms; refused call {rechazos[ronda]['fin'] - rechazos[ronda]['armado']:.0f} ms, growth "
              f"{rechazos[ronda]['crecimiento'] / MIB:.0f} MiB", file=sys.stderr)

    velocidad = lambda ms: tamano / MIB / (ms / 1000)
    guardar, pagina = mediana(guardados, total), mediana(paginas, total)
    crecimientos = [m["crecimiento"] / tamano for m in guardados.values()]
    decodificar = statistics.median(bases.values())

    print(f"save of {opciones.mib} MiB through guardar_archivo, {opciones.corridas} rounds (medians): "
          f"{guardar:.0f} ms from the start of the reading to the resolved promise, "
          f"{velocidad(guardar):.0f} MiB/s of file content; {banco_pagina.describir_cpu(guardados)}")
    print(f"  of which: file reader and Base64 part {mediana(guardados, lambda m: m['leido'] - m['inicio']):.0f} ms; "
          f"the command {mediana(guardados, comando):.0f} ms; the same command refused after its body was read "
          f"and parsed {mediana(rechazos, comando):.0f} ms; JSON.stringify of the arguments alone "
          f"{mediana(rechazos, 'serializar'):.0f} ms")
    imprimir_guardados(guardados, tamano)
    print(f"  main thread held during the refused call {mediana(rechazos, 'retencion'):.0f} ms, during the page-side "
          f"path {mediana(paginas, 'retencion'):.0f} ms; an idle read's round trip {sondeo.ida_vuelta():.2f} ms, "
          f"{len(sondeo.lecturas)} reads")
    print(f"page-side path, the same reading and a fetch() POST of the JSON text to the loopback server: "
          f"{pagina:.0f} ms; save / page-side path {banco_pagina.razon(guardados, paginas):.2f} (target <= 0.7)")
    print(f"UI process peak RSS growth during a save: median {statistics.median(crecimientos):.2f}, most "
          f"{max(crecimientos):.2f} x the file size (target <= 1.5); during the refused call "
          f"{mediana(rechazos, 'crecimiento') / MIB:.0f} MiB; during the page-side path "
          f"{mediana(paginas, 'crecimiento') / MIB:.0f} MiB")
    print(f"baseline, plain fetch POST of the blob to the loopback server, which writes the file: "
          f"{mediana(subidas, comando):.0f} ms")
    print(f"baseline, decode-and-write alone (Python, strict, in this process, once in each round): "
          f"{decodificar:.0f} ms")


if __name__ == "__main__":
    main()
