#!/usr/bin/python3
"""Idle memory: RSS and PSS of the UI process (from /proc/PID/smaps_rollup) 10 s after the local
page loaded, the shell against the bare WebKitGTK program that loads the same embedded page.

Each run has a world of its own (bench/mundo.py: display, session bus, folders, network
namespace); the two sides alternate which goes first from round to round. Prints the median of
each side and the ratios. Target: ratio at most 1.10 for both. PSS also moves with whatever else
maps the same libraries at that moment (any other WebKitGTK program on the machine); alternating
the sides spreads that over both.

    bench/memoria.py [--corridas 10] [--espera 10] [--cascaron build/pruebas/MorvelaLite]
                     [--desnudo build/pruebas/bench/bench_desnudo]
"""

import statistics
import time

import mundo

CAMPOS = ("Rss", "Pss")


def leer_memoria(pid):
    """Rss and Pss of a process in KiB."""
    valores = {}
    with open(f"/proc/{pid}/smaps_rollup", encoding="ascii") as archivo:
        for linea in archivo:
            clave, _, resto = linea.partition(":")
            if clave in CAMPOS:
                valores[clave] = int(resto.split()[0])
    return valores


def medir(argv, espera):
    lugar = mundo.Mundo()
    try:
        proceso = lugar.iniciar(argv)
        lugar.esperar_marca()
        time.sleep(espera)
        if proceso.poll() is not None:
            raise RuntimeError(f"{argv[0]} ended (code {proceso.returncode}) while idle")
        return leer_memoria(proceso.pid)
    finally:
        lugar.cerrar()


def main():
    lector = mundo.argumentos(__doc__, corridas=10)
    lector.add_argument("--espera", type=float, default=10.0)
    opciones = lector.parse_args()
    medidas = mundo.rondas(opciones, lambda argv: medir(argv, opciones.espera),
                           lambda m: f"RSS {m['Rss'] / 1024:.1f} MiB PSS {m['Pss'] / 1024:.1f} MiB")
    print(f"UI process {opciones.espera:g} s after the local page loaded, {opciones.corridas} alternated runs "
          "each (medians):")
    for campo in CAMPOS:
        mediana = {n: statistics.median(m[campo] for m in medidas[n]) for n in medidas}
        print(f"{campo.upper()}: shell {mediana['cascarón'] / 1024:.1f} MiB, bare {mediana['desnudo'] / 1024:.1f} MiB, "
              f"ratio {mediana['cascarón'] / mediana['desnudo']:.3f} (target <= 1.10)")


if __name__ == "__main__":
    main()
