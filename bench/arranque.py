#!/usr/bin/python3
"""Start-up: from exec to the first "página local: " line, the shell against the bare WebKitGTK
program that loads the same embedded page from a custom scheme.

Each run has a world of its own (bench/mundo.py: display, session bus, folders, network
namespace); the two sides alternate which goes first from round to round. Prints the median of
each side, the median of the per-round ratios and the ratio of the medians. Target: ratio at most
1.10.

    bench/arranque.py [--corridas 12] [--cascaron build/pruebas/MorvelaLite]
                      [--desnudo build/pruebas/bench/bench_desnudo]
"""

import statistics
import time

import mundo


def medir(argv):
    lugar = mundo.Mundo()
    try:
        inicio = time.monotonic()
        lugar.iniciar(argv)
        return lugar.esperar_marca() - inicio
    finally:
        lugar.cerrar()


def main():
    opciones = mundo.argumentos(__doc__, corridas=12).parse_args()
    tiempos = mundo.rondas(opciones, medir, lambda segundos: f"{segundos * 1000:.0f} ms")
    medianas = {n: statistics.median(t) for n, t in tiempos.items()}
    razones = [c / d for c, d in zip(tiempos["cascarón"], tiempos["desnudo"])]
    print(f"start-up to the first 'página local: ' line, {opciones.corridas} alternated runs each (medians): "
          f"shell {medianas['cascarón'] * 1000:.0f} ms, bare {medianas['desnudo'] * 1000:.0f} ms")
    print(f"ratio of medians {medianas['cascarón'] / medianas['desnudo']:.3f}, "
          f"median of per-round ratios {statistics.median(razones):.3f} (target <= 1.10)")


if __name__ == "__main__":
    main()
