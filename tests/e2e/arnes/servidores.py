"""Loopback HTTPS servers at the compiled-in origins, or on a port of the system's choosing."""

import http.server
import os
import select
import socket
import ssl
import struct
import threading
import time
import urllib.parse

from .configuracion import DIR_PKI
from .puertos import REMEDIO, _CerrojoPuertos


class Respuesta:
    def __init__(self, cuerpo=b"", estado=200, tipo="text/html; charset=utf-8", cabeceras=None):
        self.cuerpo = cuerpo.encode("utf-8") if isinstance(cuerpo, str) else cuerpo
        self.estado = estado
        self.tipo = tipo
        self.cabeceras = dict(cabeceras or {})


class Peticion:
    """What a handler of ServidorHttps receives. `atendedor` is the request handler itself, for a
    handler that writes an unusual answer on its own (and then answers None)."""

    def __init__(self, atendedor, cuerpo):
        self.metodo = atendedor.command
        self.objetivo = atendedor.path
        self.ruta = urllib.parse.urlsplit(atendedor.path).path
        self.cabeceras = atendedor.headers
        self.cuerpo = cuerpo
        self.atendedor = atendedor


def descarga_cortada(nombre, enviados=1000, anunciados=100000):
    """A handler that starts an attachment `nombre` announcing `anunciados` bytes, sends
    `enviados` of them and closes the connection: a body cut short."""

    def atender(peticion):
        atendedor = peticion.atendedor
        atendedor.send_response(200)
        atendedor.send_header("Content-Type", "application/octet-stream")
        atendedor.send_header("Content-Disposition", f'attachment; filename="{nombre}"')
        atendedor.send_header("Content-Length", str(anunciados))
        atendedor.end_headers()
        atendedor.wfile.write(b"x" * enviados)
        atendedor.wfile.flush()
        atendedor.close_connection = True
        atendedor.connection.shutdown(socket.SHUT_RDWR)

    return atender


class ServidorHttps:
    """A loopback HTTPS server at a compiled-in origin (or at port 0, which the system chooses and
    `origen` then names), with the test root's server certificate.

    Answers come from `rutas` (path → Respuesta, or a function of a Peticion that answers one), then
    from `manejador` (same kind of function), else 404. Every request is kept in `peticiones`.
    """

    def __init__(self, origen, manejador=None):
        partes = urllib.parse.urlsplit(origen)
        self.rutas = {}
        self.manejador = manejador
        self.peticiones = []
        self._mutex = threading.Lock()
        contexto = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        contexto.load_cert_chain(os.path.join(DIR_PKI, "servidor.pem"), os.path.join(DIR_PKI, "servidor.key"))
        _CerrojoPuertos.tomar()
        self._con_cerrojo = True
        try:
            self._servidor = http.server.ThreadingHTTPServer((partes.hostname, partes.port), self._clase_atendedor())
        except OSError as error:
            self._soltar()
            raise AssertionError(f"no se pudo escuchar en {partes.hostname}:{partes.port} ({error}); "
                                 f"véase {REMEDIO}") from None
        except BaseException:
            self._soltar()
            raise
        # The origin as served, with the port the system chose where the caller gave 0.
        self.origen = f"{partes.scheme}://{partes.hostname}:{self._servidor.server_address[1]}"
        self._servidor.daemon_threads = True
        self._servidor.block_on_close = False
        # The handshake is left to each connection's own thread: one client that connects and says
        # nothing must not hold up the others.
        self._servidor.socket = contexto.wrap_socket(self._servidor.socket, server_side=True,
                                                     do_handshake_on_connect=False)
        self._hilo = threading.Thread(target=self._servidor.serve_forever, kwargs={"poll_interval": 0.05},
                                      daemon=True)
        self._hilo.start()

    def fijar(self, ruta, respuesta, tipo="text/html; charset=utf-8"):
        """Answers `ruta` with a Respuesta, a function of the Peticion, or a text/bytes body of `tipo`."""
        if isinstance(respuesta, (str, bytes)):
            respuesta = Respuesta(respuesta, tipo=tipo)
        with self._mutex:
            self.rutas[ruta] = respuesta

    def peticiones_a(self, ruta):
        with self._mutex:
            return [p for p in self.peticiones if p.ruta == ruta]

    def _responder(self, atendedor):
        longitud = int(atendedor.headers.get("Content-Length") or 0)
        peticion = Peticion(atendedor, atendedor.rfile.read(longitud) if longitud else b"")
        with self._mutex:
            self.peticiones.append(peticion)
            respuesta = self.rutas.get(peticion.ruta, self.manejador)
        if callable(respuesta):
            respuesta = respuesta(peticion)
            if respuesta is None:
                return
        if respuesta is None:
            respuesta = Respuesta("no encontrado", estado=404, tipo="text/plain; charset=utf-8")
        atendedor.send_response(respuesta.estado)
        atendedor.send_header("Content-Type", respuesta.tipo)
        atendedor.send_header("Content-Length", str(len(respuesta.cuerpo)))
        for clave, valor in respuesta.cabeceras.items():
            atendedor.send_header(clave, valor)
        atendedor.end_headers()
        if atendedor.command != "HEAD":
            atendedor.wfile.write(respuesta.cuerpo)

    def _clase_atendedor(self):
        servidor = self

        class Atendedor(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"
            timeout = 30

            def _atender(self):
                servidor._responder(self)

            do_GET = do_POST = do_HEAD = do_PUT = do_DELETE = do_OPTIONS = do_PATCH = _atender

            def log_message(self, formato, *argumentos):
                pass

        return Atendedor

    def detener(self):
        if self._servidor is None:
            return
        self._servidor.shutdown()
        self._servidor.server_close()
        self._servidor = None
        self._soltar()

    def _soltar(self):
        if self._con_cerrojo:
            self._con_cerrojo = False
            _CerrojoPuertos.soltar()


class Salud:
    """/health answering the statuses of `estados` in turn, the last one from then on; it keeps the
    moment each probe arrived."""

    def __init__(self, *estados):
        self._estados = list(estados)
        self._mutex = threading.Lock()
        self.llegadas = []

    def fijar(self, *estados):
        with self._mutex:
            self._estados = list(estados)

    def __call__(self, peticion):
        with self._mutex:
            self.llegadas.append(time.monotonic())
            estado = self._estados.pop(0) if len(self._estados) > 1 else self._estados[0]
        return Respuesta("ok" if estado < 300 else "no disponible", estado=estado, tipo="text/plain")


class ProxyDePrueba:
    """A loopback proxy that records what it was asked to reach: HTTP CONNECT or SOCKS5."""

    def __init__(self, tipo):
        self.tipo = tipo
        self.destinos = []
        self._escucha = socket.create_server(("127.0.0.1", 0))
        self.direccion = f"{tipo}://127.0.0.1:{self._escucha.getsockname()[1]}"
        threading.Thread(target=self._aceptar, daemon=True).start()

    def _aceptar(self):
        while True:
            try:
                cliente, _ = self._escucha.accept()
            except OSError:
                return
            threading.Thread(target=self._atender, args=(cliente,), daemon=True).start()

    def _leer(self, cliente, cuantos):
        datos = b""
        while len(datos) < cuantos:
            trozo = cliente.recv(cuantos - len(datos))
            if not trozo:
                raise OSError("cerrado")
            datos += trozo
        return datos

    def _atender(self, cliente):
        try:
            if self.tipo == "http":
                datos = b""
                while b"\r\n\r\n" not in datos:
                    datos += self._leer(cliente, 1)
                metodo, destino = datos.split(b"\r\n")[0].decode().split(" ")[:2]
                self.destinos.append(destino)
                if metodo != "CONNECT":
                    return cliente.close()
                host, puerto = destino.rsplit(":", 1)
                cliente.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            else:
                _, metodos = self._leer(cliente, 2)
                self._leer(cliente, metodos)
                cliente.sendall(b"\x05\x00")
                _, _, _, tipo = self._leer(cliente, 4)
                if tipo == 1:
                    host = socket.inet_ntoa(self._leer(cliente, 4))
                else:
                    host = self._leer(cliente, self._leer(cliente, 1)[0]).decode()
                puerto = struct.unpack(">H", self._leer(cliente, 2))[0]
                self.destinos.append(f"{host}:{puerto}")
                cliente.sendall(b"\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00")
            remoto = socket.create_connection((host, int(puerto)))
        except OSError:
            return cliente.close()
        with cliente, remoto:
            try:
                while True:
                    listos, _, _ = select.select([cliente, remoto], [], [], 30)
                    if not listos:
                        return
                    for lado in listos:
                        datos = lado.recv(65536)
                        if not datos:
                            return
                        (remoto if lado is cliente else cliente).sendall(datos)
            except OSError:
                return  # either side went away

    def detener(self):
        self._escucha.close()
