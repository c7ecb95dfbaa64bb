#!/usr/bin/python3
"""Round trip of `version` from a page against a bare echo over the same engine's custom scheme.

Runs bench_ida_vuelta several times under a private display and session bus, alternating which
side goes first, and prints the medians over the runs of p50 and p99 of each side, the median of
each run's ratio and the absolute p50 of `version`. Target: ratio at most 1.3. Noisy machines move the absolute times;
both sides of one run meet the same noise.

With --fragmento N, every other run gives the page's address a fragment of N MiB before it
measures, and the same ratios are printed for the runs with the long address and those without,
with the ratio of their `version` p50s (target at most 1.5).

    bench/ida_vuelta.py [--binario build/pruebas/bench/bench_ida_vuelta] [--veces 10000] [--corridas 5]
                        [--fragmento 4]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys

RAIZ = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


def corrida(binario, veces, orden, fragmento=0):
    salida = subprocess.run(["xvfb-run", "-a", "dbus-run-session", "--", binario, str(veces), orden, str(fragmento)],
                            capture_output=True, text=True, timeout=900, check=True,
                            env=dict(os.environ, NO_AT_BRIDGE="1", GSETTINGS_BACKEND="memory"))
    for linea in salida.stdout.splitlines():
        if linea.startswith("{"):
            return json.loads(linea)
    raise RuntimeError("no result from the benchmark:\n" + salida.stderr[-2000:])


def main():
    argumentos = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    argumentos.add_argument("--binario", default=os.path.join(RAIZ, "build", "pruebas", "bench", "bench_ida_vuelta"))
    argumentos.add_argument("--veces", type=int, default=10000)
    argumentos.add_argument("--corridas", type=int, default=5)
    argumentos.add_argument("--fragmento", type=int, default=0)
    opciones = argumentos.parse_args()

    resultados = {0: [], opciones.fragmento: []}
    for i in range(opciones.corridas * (2 if opciones.fragmento else 1)):
        orden = "version-primero" if i // (2 if opciones.fragmento else 1) % 2 == 0 else "eco-primero"
        fragmento = opciones.fragmento if opciones.fragmento and i % 2 == 1 else 0
        resultado = corrida(opciones.binario, opciones.veces, orden, fragmento)
        resultados[fragmento].append(resultado)
        print(f"run {i + 1} ({orden}, fragment {fragmento} MiB): version p50 {resultado['version'][0]:.0f} us p99 "
              f"{resultado['version'][1]:.0f} us; echo p50 {resultado['eco'][0]:.0f} us p99 "
              f"{resultado['eco'][1]:.0f} us", file=sys.stderr)

    def mediana(serie, lado, indice):
        return statistics.median(r[lado][indice] for r in serie)

    for fragmento, serie in resultados.items():
        if not serie:
            continue
        titulo = f" with a {fragmento} MiB fragment in the address" if fragmento else ""
        version_p50, version_p99 = mediana(serie, "version", 0), mediana(serie, "version", 1)
        eco_p50, eco_p99 = mediana(serie, "eco", 0), mediana(serie, "eco", 1)
        print(f"version round trip{titulo}, {opciones.veces} calls x {len(serie)} runs (medians): "
              f"p50 {version_p50 / 1000:.3f} ms, p99 {version_p99 / 1000:.3f} ms")
        print(f"bare echo: p50 {eco_p50 / 1000:.3f} ms, p99 {eco_p99 / 1000:.3f} ms")
        # The ratio is taken within each run, whose two sides met the same load, then the median.
        razon_p50 = statistics.median(r["version"][0] / r["eco"][0] for r in serie)
        razon_p99 = statistics.median(r["version"][1] / r["eco"][1] for r in serie)
        print(f"ratio p50 {razon_p50:.2f}, ratio p99 {razon_p99:.2f} (target <= 1.3)")
    if opciones.fragmento:
        largo = mediana(resultados[opciones.fragmento], "version", 0)
        corto = mediana(resultados[0], "version", 0)
        print(f"version p50 with the long address / without: {largo / corto:.2f} (target <= 1.5)")

if __name__ == "__main__":
    main()
