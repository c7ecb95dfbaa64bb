"""Window rules in the real window: what stays inside, what goes to the desktop's default handler,
what opens no window, which frames load untouched, and which local page is remembered.

The web application is a loopback server on its compiled-in origin whose /health answers, so the
local page enters it; its pages are those of datos/reglas, whose rows the test clicks with xdotool
(a real click, so the engine's pop-up blocker lets window.open through). Another origin is a second
loopback server on 127.0.0.2, a host the test certificate names, on a port of its own."""

import os
import socket
import urllib.parse

import arnes
from arnes import ProxyDePrueba, PruebaE2E, Respuesta, esperar

DATOS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "datos", "reglas")
ALTO_FILA = 80  # the rows of enlaces.html
PAGINA_LOCAL = "morvela://app.morvela.invalid/index.html"
FILA_CENTINELA = 9
CENTINELA = "mailto:centinela@ejemplo.invalid"
# The application's host and port over plain http.
HTTP_APP = "http://" + urllib.parse.urlsplit(arnes.ORIGEN_APP).netloc


def pagina(nombre, **sustituciones):
    with open(os.path.join(DATOS, nombre), encoding="utf-8") as archivo:
        texto = archivo.read()
    for clave, valor in sustituciones.items():
        texto = texto.replace("{" + clave + "}", valor)
    return texto


def puerto_cerrado(host):
    """A port on `host` where nothing listens: bound for a moment by us, then let go."""
    with socket.socket() as enchufe:
        enchufe.bind((host, 0))
        return enchufe.getsockname()[1]


class PruebaConApp(PruebaE2E):
    """The shell started on a test web application; the page signals /listo once it has drawn."""

    def servir_otro_origen(self):
        servidor = arnes.ServidorHttps("https://127.0.0.2:0")
        self.addCleanup(servidor.detener)
        return servidor

    def pulsar_fila(self, fila):
        self.xdotool("mousemove", "--window", self.ventana, 600, ALTO_FILA * fila + ALTO_FILA // 2, "click", "1")

    def ventanas_visibles(self):
        return self.ventanas(".", exacto=False)

    def esperar_centinela(self, antes):
        """Clicks the sentinel row and answers what the handler received after `antes` once the
        sentinel is there. Everything the shell handed out before it heard that click was
        handed out before the sentinel, so a second opening of anything would show up here."""
        self.pulsar_fila(FILA_CENTINELA)
        abiertos = esperar(lambda: [CENTINELA] in self.abiertos()[len(antes):] and self.abiertos(),
                           mensaje="el centinela no llegó al manejador")
        return abiertos[len(antes):]


class PruebaReglas(PruebaConApp):
    def preparar_enlaces(self):
        self.otro = self.servir_otro_origen()
        self.cerrado = f"https://127.0.0.3:{puerto_cerrado('127.0.0.3')}"
        self.otro.fijar("/destino", "<p>otro origen</p>")
        # The application's second page leaves by the sentinel once it has loaded.
        segunda = f'<p>segunda</p><script>onload = () => {{ location.href = "{CENTINELA}"; }}</script>'
        return self.entrar_en_app({"/": pagina("enlaces.html", OTRO=self.otro.origen, CERRADO=self.cerrado,
                                               HTTP_APP=HTTP_APP),
                                   "/segunda": segunda})

    def pulsar_y_esperar_una_apertura(self, fila, esperada):
        antes = self.abiertos()
        self.pulsar_fila(fila)
        self.esperar_abiertos(len(antes) + 1)
        self.assertEqual(self.esperar_centinela(antes), [[esperada], [CENTINELA]])

    def test_lo_que_sale_de_la_aplicacion_va_al_manejador_una_vez_y_la_pagina_se_queda(self):
        app = self.preparar_enlaces()
        casos = [
            (0, "otro origen que responde", self.otro.origen + "/destino"),
            (1, "otro origen que no responde", self.cerrado + "/destino"),
            (2, "mailto", "mailto:ana@ejemplo.invalid?subject=Hola"),
            (3, "http en el host de la aplicación", HTTP_APP + "/inseguro"),
        ]
        for fila, caso, esperada in casos:
            with self.subTest(caso):
                self.pulsar_y_esperar_una_apertura(fila, esperada)
                self.sigue_en_su_sitio(app)

        # A page of the application itself is no way out: the window goes there, and from there
        # the sentinel is the next thing to go out.
        antes = self.abiertos()
        self.pulsar_fila(7)
        esperar(lambda: [CENTINELA] in self.abiertos()[len(antes):], mensaje="la segunda página no se cargó")
        self.assertEqual(len(app.peticiones_a("/segunda")), 1)
        self.assertEqual(self.abiertos()[len(antes):], [[CENTINELA]])

    def test_una_ventana_nueva_nunca_se_abre_y_su_direccion_va_al_manejador_una_vez(self):
        app = self.preparar_enlaces()
        visibles = self.ventanas_visibles()
        casos = [
            (4, "target=_blank", self.otro.origen + "/blanco"),
            (5, "window.open a otro origen", self.otro.origen + "/emergente"),
            # The application's own address is handed out too: a second window never opens.
            (6, "target=_blank a la propia aplicación", arnes.ORIGEN_APP + "/propia"),
        ]
        for fila, caso, esperada in casos:
            with self.subTest(caso):
                self.pulsar_y_esperar_una_apertura(fila, esperada)
                self.sigue_en_su_sitio(app)
                self.assertEqual(self.ventanas_visibles(), visibles)
        # Nothing loaded what no window showed.
        self.assertEqual([p.ruta for p in self.otro.peticiones], [])
        self.assertEqual(app.peticiones_a("/propia"), [])

    def test_los_marcos_de_otro_origen_cargan_sin_salir_al_manejador(self):
        app = self.preparar_enlaces()
        self.otro.fijar("/marco", '<script>parent.postMessage("otro", "*")</script>')
        # The other host presents the application's certificate, which the test build accepted
        # for every host it names when the main frame met it.
        self.pulsar_fila(8)

        def vistos():
            return sorted(p.objetivo.split("de=", 1)[1] for p in app.peticiones_a("/visto"))

        try:
            esperar(lambda: len(vistos()) >= 4, mensaje="no cargaron todos los marcos")
        except AssertionError as error:
            raise AssertionError(f"{error}: vistos {vistos()}, el otro origen vio "
                                 f"{[p.objetivo for p in self.otro.peticiones]}") from None
        self.assertEqual(vistos(), ["blob", "data", "otro", "srcdoc"])
        self.assertEqual(len(self.otro.peticiones_a("/marco")), 1)
        self.assertEqual(self.esperar_centinela([]), [[CENTINELA]])
        self.sigue_en_su_sitio(app)

    def test_la_primera_pagina_local_se_recuerda_sin_consulta_y_se_anota_una_vez(self):
        # The application sends the window back to the local page once, with a query and a
        # fragment; that second local page enters the application again.
        vuelta = (f'<script>location.href = "{PAGINA_LOCAL}?prueba=1#marca"</script>')
        # Back in the application the page says so; the shell logs in order, so a line of the
        # second local page would stand before this one.
        de_nuevo = '<script>window.__CASCARON__.invocar("registrar", { mensaje: "otra vez en la aplicación" })</script>'
        paginas = iter([vuelta])
        app = self.servir_app(lambda p: Respuesta(""))
        app.fijar("/health", "ok", tipo="text/plain; charset=utf-8")
        app.fijar("/", lambda p: Respuesta(next(paginas, de_nuevo)))
        self.iniciar_cascaron(log=True)
        self.esperar_linea_log("web: otra vez en la aplicación")
        self.assertEqual(len(app.peticiones_a("/")), 2)
        self.assertGreaterEqual(len(app.peticiones_a("/health")), 2)
        lineas = [l for l in self.lineas_log() if "página local: " in l]
        self.assertEqual(len(lineas), 1, lineas)
        self.assertTrue(lineas[0].endswith("página local: " + PAGINA_LOCAL), lineas[0])
        self.assertEqual(self.abiertos(), [])


# One row of the rows' height for each address the test clicks; a frame of another origin below
# them says by a message that it loaded, and the page says it is ready once it has heard it.
PAGINA_SALIDAS = """<!doctype html><meta charset="utf-8"><title>app</title>
<style>
  body { margin: 0; }
  a { display: block; box-sizing: border-box; width: 100%; height: 80px; font: 18px sans-serif; }
</style>
<body>__FILAS__<script>
  // The same document keeps beating with the same id for as long as it stays in the window.
  const id = Math.random().toString(36).slice(2);
  setInterval(() => fetch("/latido?id=" + id), 150);
  addEventListener("message", async (e) => {
    await fetch("/visto?de=" + encodeURIComponent(e.data));
    fetch("/listo?id=" + id);
  });
  document.body.append(Object.assign(document.createElement("iframe"), { src: "__OTRO__/marco" }));
</script>"""


class PruebaAntesDeSalir(PruebaConApp):
    """Under a proxy that records every request the shell makes: an address the rules cancel is
    never asked for, not even once, before it goes to the handler."""

    def test_lo_que_la_regla_cancela_no_se_pide_y_va_al_manejador(self):
        proxy = ProxyDePrueba("http")
        self.addCleanup(proxy.detener)
        otro = self.servir_otro_origen()
        otro.fijar("/destino", "<p>otro origen</p>")
        otro.fijar("/marco", '<script>parent.postMessage("otro", "*")</script>')
        casos = [
            ("fuera, por http", "http://externo.invalid/una-vez?token=abc", "http://externo.invalid/una-vez?token=abc"),
            ("host de la aplicación por http", HTTP_APP + "/inseguro", HTTP_APP + "/inseguro"),
            ("host local con punto final", "http://app.morvela.invalid./", "http://app.morvela.invalid./"),
            ("otro origen por https", otro.origen + "/destino", otro.origen + "/destino"),
            ("redirección de la aplicación hacia fuera", "/redirige-fuera",
             "http://externo.invalid/tras-redireccion?token=def"),
        ]
        # The last row follows a redirect that stays inside the application.
        filas = [destino for _, destino, _ in casos] + ["/redirige-dentro"]
        app = self.entrar_en_app({
            "/": PAGINA_SALIDAS.replace("__FILAS__", "".join(f'<a href="{d}">{d}</a>' for d in filas))
                               .replace("__OTRO__", otro.origen),
            "/redirige-fuera": Respuesta(estado=302, cabeceras={"Location": casos[-1][2]}),
            "/redirige-dentro": Respuesta(estado=302, cabeceras={"Location": "/dentro"}),
            "/dentro": "<p>dentro</p>",
        }, extra={"MORVELA_PROXY": proxy.direccion})
        self.assertEqual([p.objetivo for p in app.peticiones_a("/visto")], ["/visto?de=otro"])

        for fila, (caso, _, esperada) in enumerate(casos):
            with self.subTest(caso):
                antes = self.abiertos()
                self.pulsar_fila(fila)
                self.assertEqual(self.esperar_abiertos(len(antes) + 1)[len(antes):], [[esperada]])
                # Plain http goes to the proxy as the whole address, https as a tunnel to its host
                # and port, whose paths only the other origin's server sees.
                self.assertNotIn(esperada, proxy.destinos)
                self.sigue_en_su_sitio(app)
        self.assertEqual([p.ruta for p in otro.peticiones], ["/marco"])
        self.assertEqual([d for d in proxy.destinos if "://" in d], [])

        self.pulsar_fila(len(casos))
        esperar(lambda: app.peticiones_a("/dentro"), mensaje="la redirección dentro de la aplicación no llegó")
        self.assertEqual(len(self.abiertos()), len(casos))


if __name__ == "__main__":
    import unittest

    unittest.main()
