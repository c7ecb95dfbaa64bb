#!/usr/bin/python3
"""Round trip of `version` from a page against a bare echo over the same engine's custom scheme.

Runs bench_ida_vuelta several times under a private display and session bus, alternating which
side goes first, and prints the medians over the runs of p50 and p99 of each side, the median of
each run's ratio and the absolute p50 of `version`. Target: ratio at most 1.3. Noisy machines move the absolute times;
both sides of one run meet the same noise.

    bench/ida_vuelta.py [--binario build/pruebas/bench/bench_ida_vuelta] [--veces 10000] [--corridas 5]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys

RAIZ = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


def corrida(binario, veces, orden):
    salida = subprocess.run(["xvfb-run", "-a", "dbus-run-session", "--", binario, str(veces), orden],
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
    opciones = argumentos.parse_args()

    resultados = []
    for i in range(opciones.corridas):
        orden = "version-primero" if i % 2 == 0 else "eco-primero"
        resultado = corrida(opciones.binario, opciones.veces, orden)
        resultados.append(resultado)
        print(f"run {i + 1} ({orden}): version p50 {resultado['version'][0]:.0f} us p99 "
              f"{resultado['version'][1]:.0f} us; echo p50 {resultado['eco'][0]:.0f} us p99 "
              f"{resultado['eco'][1]:.0f} us", file=sys.stderr)

    def mediana(lado, indice):
        return statistics.median(r[lado][indice] for r in resultados)

    version_p50, version_p99 = mediana("version", 0), mediana("version", 1)
    eco_p50, eco_p99 = mediana("eco", 0), mediana("eco", 1)
    print(f"version round trip, {opciones.veces} calls x {opciones.corridas} runs (medians): "
          f"p50 {version_p50 / 1000:.3f} ms, p99 {version_p99 / 1000:.3f} ms")
    print(f"bare echo: p50 {eco_p50 / 1000:.3f} ms, p99 {eco_p99 / 1000:.3f} ms")
    # The ratio is taken within each run, whose two sides met the same load, then the median.
    razon_p50 = statistics.median(r["version"][0] / r["eco"][0] for r in resultados)
    razon_p99 = statistics.median(r["version"][1] / r["eco"][1] for r in resultados)
    print(f"ratio p50 {razon_p50:.2f}, ratio p99 {razon_p99:.2f} (target <= 1.3)")


if __name__ == "__main__":
    main()
