#!/usr/bin/env python3
"""Peak memory of the updater's response bodies, each against a baseline in the same run.

A loopback HTTPS server of this script (the test root's certificate, on the download site's test
host) serves three bodies:
1. a manifest that never ends: a valid one followed by blanks, chunked, 2 GiB in all;
2. an installer of 1100 MiB with its Content-Length;
3. the same installer chunked, without a length.

Each is read once by the shell's own code (bench_cuerpos: the manifest check, or the installer
download with its digest and its file) and once by the baseline, a plain libcurl read that
appends every piece to one std::string, each in a process of its own. Prints, per case, how much
the process grew at its peak (VmHWM less VmRSS before the read), in MiB, and the ratio
shell / baseline. The machines are shared: read the figures, assert nothing.

Usage: bench/cuerpos.py [--build build/pruebas] [--manifiesto-mib 2048] [--instalador-mib 1100]
"""
import argparse
import hashlib
import http.server
import os
import pathlib
import random
import ssl
import subprocess
import tempfile
import threading

RAIZ = pathlib.Path(__file__).resolve().parent.parent
MIB = 1 << 20
BLOQUE = random.Random(7).randbytes(MIB)
MANIFIESTO = (b'{"version":"1.0.1","url":"https://127.0.0.2/x.exe","sha256":"' + b"c" * 64 + b'"}')


def trozos(total, primero=b""):
    """The body in pieces of at most 1 MiB: `primero`, then the block over and over, cut at total."""
    enviado = 0
    if primero:
        yield primero
        enviado = len(primero)
    while enviado < total:
        n = min(MIB, total - enviado)
        yield BLOQUE[:n] if not primero else b" " * n
        enviado += n


def resumen(total):
    digesto = hashlib.sha256()
    for trozo in trozos(total):
        digesto.update(trozo)
    return digesto.hexdigest()


class Atendedor(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        # /manifiesto/N or /instalador/N[/troceado]
        partes = self.path.strip("/").split("/")
        total = int(partes[1]) * MIB
        troceado = partes[0] == "manifiesto" or partes[-1] == "troceado"
        piezas = trozos(total, MANIFIESTO if partes[0] == "manifiesto" else b"")
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Transfer-Encoding" if troceado else "Content-Length", "chunked" if troceado else str(total))
        self.end_headers()
        try:
            for pieza in piezas:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(pieza), pieza) if troceado else pieza)
            if troceado:
                self.wfile.write(b"0\r\n\r\n")
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass  # the reader stopped early, which is what the shell should do with a manifest
        self.close_connection = True

    def log_message(self, *argumentos):
        pass


def servir(pki):
    contexto = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    contexto.load_cert_chain(pki / "servidor.pem", pki / "servidor.key")
    servidor = http.server.ThreadingHTTPServer(("127.0.0.2", 0), Atendedor)
    servidor.daemon_threads = True
    servidor.socket = contexto.wrap_socket(servidor.socket, server_side=True)
    threading.Thread(target=servidor.serve_forever, daemon=True).start()
    return servidor


def medir(orden):
    """Growth at the peak in MiB and the outcome word of one run of bench_cuerpos."""
    hecho = subprocess.run(orden, check=True, capture_output=True, text=True)
    antes, pico, _, resultado = hecho.stdout.split()
    return (int(pico) - int(antes)) / 1024, resultado, hecho.stderr.strip()


def main():
    lector = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    lector.add_argument("--build", default=str(RAIZ / "build" / "pruebas"))
    lector.add_argument("--manifiesto-mib", type=int, default=2048)
    lector.add_argument("--instalador-mib", type=int, default=1100)
    opciones = lector.parse_args()
    build = pathlib.Path(opciones.build)
    programa = str(build / "bench" / "bench_cuerpos")
    pki = build / "pki"
    servidor = servir(pki)
    origen = f"https://127.0.0.2:{servidor.server_address[1]}"
    digesto = resumen(opciones.instalador_mib * MIB)

    casos = [
        (f"manifest, {opciones.manifiesto_mib} MiB chunked", f"/manifiesto/{opciones.manifiesto_mib}", None),
        (f"installer, {opciones.instalador_mib} MiB with Content-Length", f"/instalador/{opciones.instalador_mib}",
         digesto),
        (f"installer, {opciones.instalador_mib} MiB chunked", f"/instalador/{opciones.instalador_mib}/troceado",
         digesto),
    ]
    print("Growth of the reading process at its peak (VmHWM less VmRSS before), MiB:")
    for nombre, ruta, sha in casos:
        with tempfile.TemporaryDirectory(prefix="morvela-cuerpos-") as carpeta:
            orden = [programa, "manifiesto", origen + ruta] if sha is None else \
                [programa, "instalador", origen + ruta, sha, carpeta]
            propio, resultado, texto = medir(orden)
        base, _, _ = medir([programa, "linea-base", origen + ruta, str(pki / "raiz.pem")])
        print(f"{nombre}: shell {propio:.0f} ({resultado}: {texto[:90]}), baseline {base:.0f}, "
              f"ratio {propio / base:.3f}")
    servidor.shutdown()


if __name__ == "__main__":
    main()
