#!/usr/bin/env python3
"""The updater's SHA-256 work on a 256 MB installer, each against a baseline in the same run.

1. The digest of a downloaded body held in memory, against `openssl dgst -sha256` on the same
   data. The baseline's time includes its start and its read from the page cache, a few
   milliseconds of the whole.
2. The reuse path of the installer download on a verified installer already in the update
   folder (one read, one digest, no network), against `sha256sum` of the same file.

Prints medians of several runs and the throughput ratios (shell / baseline; above 1 means the
shell is faster). The machines are shared: read the figures, assert nothing.

Usage: bench/digesto.py [--build build/pruebas] [--veces 7] [--megas 256]
"""
import argparse
import hashlib
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

RAIZ = pathlib.Path(__file__).resolve().parent.parent


def cronometrar(orden, veces):
    tiempos = []
    for _ in range(veces):
        inicio = time.perf_counter()
        subprocess.run(orden, check=True, stdout=subprocess.DEVNULL)
        tiempos.append(time.perf_counter() - inicio)
    return tiempos


def tiempos_propios(orden):
    """Runs a bench program that prints the digest, then one line per run starting with seconds."""
    salida = subprocess.run(orden, check=True, capture_output=True, text=True).stdout.split("\n")
    return salida[0].strip(), [float(linea.split()[0]) for linea in salida[1:] if linea.strip()]


def informar(titulo, megas, propio, base, nombre_base):
    mp, mb = statistics.median(propio), statistics.median(base)
    print(f"{titulo}")
    print(f"  cascarón     mediana {mp * 1000:8.1f} ms  {megas / mp:8.1f} MB/s")
    print(f"  {nombre_base:<12} mediana {mb * 1000:8.1f} ms  {megas / mb:8.1f} MB/s")
    print(f"  razón de caudal (cascarón / {nombre_base}): {mb / mp:.3f}")


def main():
    argumentos = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    argumentos.add_argument("--build", default=str(RAIZ / "build" / "pruebas"))
    argumentos.add_argument("--veces", type=int, default=7)
    argumentos.add_argument("--megas", type=int, default=256)
    opciones = argumentos.parse_args()
    bench = pathlib.Path(opciones.build) / "bench"
    digesto = bench / "bench_digesto_cuerpo"
    reuso = bench / "bench_reuso_instalador"
    for programa in (digesto, reuso):
        if not programa.exists():
            sys.exit(f"falta {programa}: compila antes con cmake --build --preset pruebas")

    with tempfile.TemporaryDirectory(prefix="morvela-bench-") as temporal:
        carpeta = pathlib.Path(temporal)
        version = "9.9.9"
        instalador = carpeta / f"MorvelaLite_Setup_{version}.exe"
        with open(instalador, "wb") as archivo:
            for _ in range(opciones.megas):
                archivo.write(os.urandom(1 << 20))
        esperado = hashlib.sha256(instalador.read_bytes()).hexdigest()

        resumen, propio = tiempos_propios([digesto, instalador, str(opciones.veces)])
        if resumen != esperado:
            sys.exit(f"bench_digesto_cuerpo dio {resumen}, se esperaba {esperado}")
        base = cronometrar(["openssl", "dgst", "-sha256", instalador], opciones.veces)
        informar(f"Resumen de un cuerpo de {opciones.megas} MB en memoria", opciones.megas, propio, base,
                 "openssl dgst")

        # The manifest digest is given in upper case, as the reuse test must accept it.
        resumen, propio = tiempos_propios([reuso, carpeta, version, esperado.upper(), str(opciones.veces)])
        if resumen != str(instalador):
            sys.exit(f"bench_reuso_instalador dio {resumen}, se esperaba {instalador}")
        base = cronometrar(["sha256sum", instalador], opciones.veces)
        informar(f"Reuso de un instalador verificado de {opciones.megas} MB (una lectura, un resumen)",
                 opciones.megas, propio, base, "sha256sum")


if __name__ == "__main__":
    main()
