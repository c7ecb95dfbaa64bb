"""A page of the web application in the real shell, and what it reports to the server that
served it."""

import json
import threading

from .configuracion import BINARIO, PLAZO, esperar
from .procesos import MuestraRss
from .servidores import Respuesta

# What every test page starts with: the page API, a call that reports its outcome instead of
# throwing, a report to the server that served the page, and a pause for a page that paces itself.
PRELUDIO = """
const cascaron = window.__CASCARON__;
async function llamar(comando, argumentos) {
  try {
    return { ok: true, valor: await cascaron.invocar(comando, argumentos) };
  } catch (error) {
    return { ok: false, error: error instanceof Error ? error.message : "not an Error: " + String(error) };
  }
}
function informar(nombre, datos) {
  return fetch("/resultado/" + nombre, { method: "POST", body: JSON.stringify(datos) });
}
function pausa(ms) { return new Promise((listo) => setTimeout(listo, ms)); }
// A frame of the page's own origin, appended now; settles once it has loaded. The engine asks the
// shell about each navigation in the order the page starts them, over one connection, and this
// frame loads only once its answer came back: by then the shell has decided every navigation the
// page started before it.
function centinela() {
  return new Promise((listo) => {
    const marco = document.createElement("iframe");
    marco.onload = () => listo();
    marco.src = "/centinela";
    document.body.append(marco);
  });
}
"""

# The colour of the no-connection form's retry button, which alone covers several thousand
# pixels (its turning circle well under a hundred).
BOTON_REINTENTAR = (0x25, 0x63, 0xEB)
PIXELES_BOTON = 3000


class MetodosPagina:
    """The web application's pages in a test; a part of PruebaE2E. `self.app` is the application's
    server and `self.cascaron` the shell, once started."""

    app = None
    cascaron = None

    def servir_pagina(self, pagina, cabeceras=None, salud=None):
        """The web application's server with `pagina` at its start address (with `cabeceras`), and
        /health answered by `salud` (a handler; by default "ok"), so that the local page enters it."""
        self.app = self.servir_app()
        self.app.fijar("/health", salud or Respuesta("ok", tipo="text/plain"))
        self.app.fijar("/", Respuesta(pagina, cabeceras=cabeceras))
        self.app.fijar("/favicon.ico", Respuesta(b"", estado=204))
        self.app.fijar("/centinela", "<!doctype html><p>centinela</p>")
        return self.app

    def abrir_en_la_app(self, pagina, extra=None, argv=None, cabeceras=None, salud=None, log=True):
        """Serves `pagina` (see servir_pagina) and starts the shell with the support log on, which
        enters it from the local page once /health answers. `argv` runs the shell under the given
        command (its last argument is the shell's path)."""
        self.servir_pagina(pagina, cabeceras, salud)
        if argv is None:
            self.cascaron = self.iniciar_cascaron(log=log, extra=extra)
        else:
            self.cascaron = self.iniciar([*argv, BINARIO], {**(extra or {}), "MORVELA_LOG": "1"}, nombre="cascarón")
        return self.app

    def informes(self, nombre, cuantos=1, tiempo=PLAZO, servidor=None):
        """Every report the page posted to /resultado/`nombre`, as JSON, once there are `cuantos`;
        fails at once if the shell ends first."""
        servidor = servidor or self.app
        ruta = f"/resultado/{nombre}"

        def llegados():
            if self.cascaron is not None and self.cascaron.codigo is not None:
                raise AssertionError(f"the shell ended with {self.cascaron.codigo} before the page reported {nombre!r}")
            peticiones = servidor.peticiones_a(ruta)
            return len(peticiones) >= cuantos and peticiones

        return [json.loads(p.cuerpo) for p in esperar(llegados, tiempo, f"la página no informó de {nombre!r}")]

    def informe(self, nombre, tiempo=PLAZO, servidor=None):
        """What the page posted to /resultado/`nombre`, as JSON; fails at once if the shell ends first."""
        return self.informes(nombre, 1, tiempo, servidor)[0]

    def informe_con_rss(self, nombre, tiempo=PLAZO):
        """What the page reports as `nombre` (see informe), with the shell's RSS sampled from before
        the page's work until the report: the page fetches /empezar first, and its answer waits
        until the sampling has begun. Answers the report and the stopped MuestraRss."""
        listo = threading.Event()
        self.app.fijar("/empezar", lambda peticion: (listo.wait(30), Respuesta("ok", tipo="text/plain"))[1])
        esperar(lambda: self.app.peticiones_a("/empezar"), mensaje="la página no llegó a empezar")
        muestra = MuestraRss(self.cascaron.pid)
        listo.set()
        try:
            return self.informe(nombre, tiempo), muestra
        finally:
            muestra.parar()

    def esperar_formulario_sin_conexion(self, ventana):
        esperar(lambda: self.pixeles(ventana, BOTON_REINTENTAR) > PIXELES_BOTON,
                mensaje="la ventana no muestra el formulario sin conexión")

    # A page that beats: it fetches /listo?id=… once drawn and /latido?id=… every so often, with
    # an id of its own, so that a reload shows as another id.

    def entrar_en_app(self, paginas, log=True, extra=None):
        """Serves `paginas` (path → page), starts the shell and waits until the start page is drawn."""
        app = self.servir_app(lambda p: Respuesta("", tipo="text/plain; charset=utf-8"))
        app.fijar("/health", "ok", tipo="text/plain; charset=utf-8")
        for ruta, contenido in paginas.items():
            app.fijar(ruta, contenido)
        self.cascaron = self.iniciar_cascaron(log=log, extra=extra)
        self.ventana = self.esperar_ventana("Morvela Lite")
        listo = esperar(lambda: app.peticiones_a("/listo"), mensaje="la página de prueba no terminó de cargar")
        self.id_documento = listo[0].objetivo.split("id=", 1)[1]
        return app

    def latidos(self, app):
        """Beats of the test page's document, by id: another id would be a reload."""
        ids = [p.objetivo.split("id=", 1)[1] for p in app.peticiones_a("/latido")]
        self.assertEqual(set(ids) - {self.id_documento}, set(), "the page was loaded again")
        return len(ids)

    def sigue_en_su_sitio(self, app):
        """The same document keeps running: it beats again, three times more."""
        antes = self.latidos(app)
        esperar(lambda: self.latidos(app) >= antes + 3, mensaje="la página dejó de latir")
        self.assertEqual(len(app.peticiones_a("/")), 1, "the window left the page")
