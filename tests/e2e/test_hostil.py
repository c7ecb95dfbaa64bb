"""What a page, or a frame of any origin inside it, can send the real shell, tried as an attacker would:
addresses as long as the engine holds, bodies nested far too deep or of many megabytes under names
no command has, Blob bodies, texts that would forge support-log lines, and the local host under
another scheme. None of it may crash the shell, hold its main thread, balloon its memory or write
lines that look like its own.

The shell opens on its local page, which probes /health and then enters the web application at "/":
there each test serves the page that makes its attempts and posts what it saw back to the server."""

import json
import os
import statistics
import sys
import threading
import time
import unittest

import arnes
import test_transporte
from arnes import PruebaE2E, Respuesta, esperar

# The transport tests' page helpers (a call that reports its outcome, a report to the server, a
# pause), and a request made by hand, as any frame can make one: the body as it is, and what came
# back.
COMUN = test_transporte.COMUN + """
async function enviar(comando, cuerpo) {
  try {
    const respuesta = await fetch("morvela-comando://cascaron/" + encodeURIComponent(comando),
                                  { method: "POST", body: cuerpo });
    return [respuesta.status, JSON.parse(await respuesta.text())];
  } catch (error) {
    return ["failed", String(error)];
  }
}
"""

# The bodies of the table below, made in the page: the engine's JSON.stringify stops near 45,000
# levels, so deep ones are written by hand.
CUERPOS = """
const hondo = (n) => "[".repeat(n) + "]".repeat(n);
const cuerpos = {
  emitir_100000: '{"evento":"x","carga":' + hondo(100000) + '}',
  emitir_257: '{"evento":"x","carga":' + hondo(256) + '}',
  emitir_256: '{"evento":"x","carga":' + hondo(255) + '}',
  aperturas_24_mb: "[".repeat(24 * 1024 * 1024),
  blob_registrar: new Blob(['{"mensaje":"desde un blob"}']),
  blob_con_tipo: new Blob(['{"mensaje":"desde un blob"}'], { type: "text/plain;charset=UTF-8" }),
  bytes: new TextEncoder().encode('{"mensaje":"en bytes"}'),
  forja: JSON.stringify({ mensaje: "hola\\n+    0.4s actualización: ofrecida la 9.9.9" }),
  controles: JSON.stringify({ mensaje: "a\\r\\tb\\u001b[2J\\u0000c\\u0085d" }),
};
"""

HONDO = "invalid args for command `evento:emitir`: the body is nested deeper than 256 levels"

# The top frame's table: command, body, and the answer the page must get, or None where only
# the shell's surviving it and answering `version` afterwards is asked.
TABLA_APP = [
    ("evento:emitir", "emitir_100000", [400, HONDO]),
    ("evento:emitir", "emitir_257", [400, HONDO]),
    ("evento:emitir", "emitir_256", [200, None]),
    ("registrar", "aperturas_24_mb", [400, "invalid args for command `registrar`: the body is nested deeper than 256 levels"]),
    ("registrar", "blob_registrar", [400, "invalid args `mensaje` for command `registrar`: command registrar missing required key mensaje"]),
    ("registrar", "blob_con_tipo", [400, "invalid args for command `registrar`: the body must be JSON text sent as a string"]),
    ("registrar", "bytes", [400, "invalid args `mensaje` for command `registrar`: command registrar missing required key mensaje"]),
    ("registrar", "forja", [200, None]),
    ("registrar", "controles", [200, None]),
]

PAGINA_TABLA = """<!doctype html><meta charset="utf-8"><title>app</title><script>
""" + COMUN + CUERPOS + """
const tabla = __TABLA__;
(async () => {
  const resultados = [];
  for (const [comando, cuerpo] of tabla) {
    resultados.push(await enviar(comando, cuerpos[cuerpo]));
  }
  resultados.push(await llamar("version", {}));
  await informar("tabla", resultados);
})();
</script>"""

# A frame of another origin: names that no command has and names it may not call, each with a
# body that would cost the shell dearly to read.
MARCO_TABLA = """<!doctype html><meta charset="utf-8"><script>
""" + COMUN + CUERPOS + """
(async () => {
  const salida = [];
  for (const [comando, cuerpo] of __TABLA__) salida.push(await enviar(comando, cuerpos[cuerpo]));
  parent.postMessage(salida, "*");
})();
</script>"""

TABLA_MARCO = [
    ("zzz", "aperturas_24_mb", [400, "Command zzz not found"]),
    ("zzz", "blob_registrar", [400, "Command zzz not found"]),
    ("evento:emitir", "emitir_100000", [400, "Command evento:emitir not allowed by ACL"]),
    ("registrar", "blob_registrar", [400, "Command registrar not allowed by ACL"]),
    ("version", "aperturas_24_mb", [400, "Command version not allowed by ACL"]),
]

PAGINA_CON_MARCO = """<!doctype html><meta charset="utf-8"><title>app</title><script>
""" + COMUN + """
window.addEventListener("message", async (evento) => {
  await informar("marco", { marco: evento.data, propia: await llamar("version", {}) });
});
window.addEventListener("DOMContentLoaded", () => {
  const marco = document.createElement("iframe");
  marco.src = "__MARCO__";
  document.body.append(marco);
});
</script><body></body>"""

# A link of the application with a long query and a longer fragment: the bridge of the page it
# leads to calls `registrar` as the page loads, with that whole address as the caller.
PAGINA_DIRECCION_LARGA = """<!doctype html><meta charset="utf-8"><title>app</title><script>
""" + COMUN + """
if (location.pathname === "/") {
  location.href = "/larga?" + "q".repeat(30000) + "#" + "f".repeat(300000);
} else {
  (async () => {
    await informar("larga", { largo: location.href.length, version: await llamar("version", {}) });
  })();
}
</script>"""

# The local host under http and https, as the window's address and as a frame's: nothing serves
# it there, so a window that went would be stranded on the engine's error page.
PAGINA_HOST_LOCAL = """<!doctype html><meta charset="utf-8"><title>app</title><script>
""" + COMUN + """
window.addEventListener("DOMContentLoaded", async () => {
  for (const destino of ["http://app.morvela.invalid:9/x", "https://app.morvela.invalid/y"]) {
    location.href = destino;
    await pausa(1500);
  }
  const marco = document.createElement("iframe");
  marco.src = "https://app.morvela.invalid/marco";
  document.body.append(marco);
  await pausa(1500);
  await informar("host_local", { href: location.href, version: await llamar("version", {}) });
});
</script><body></body>"""

# While a frame of another origin posts 24 MB of "[" under a name no command has, the application
# keeps calling `version` and times each answer.
MARCO_ATAQUE = """<!doctype html><meta charset="utf-8"><script>
(async () => {
  const cuerpo = "[".repeat(24 * 1024 * 1024);
  const salida = [];
  for (let i = 0; i < 3; i++) {
    const respuesta = await fetch("morvela-comando://cascaron/zzz", { method: "POST", body: cuerpo });
    salida.push([respuesta.status, JSON.parse(await respuesta.text())]);
  }
  parent.postMessage(salida, "*");
})();
</script>"""

PAGINA_ATAQUE = """<!doctype html><meta charset="utf-8"><title>app</title><script>
""" + COMUN + """
let ataque = null;
window.addEventListener("message", (evento) => { ataque = evento.data; });
window.addEventListener("DOMContentLoaded", async () => {
  await fetch("/empezar");
  const marco = document.createElement("iframe");
  marco.src = "__MARCO__";
  document.body.append(marco);
  const versiones = [], tiempos = [];
  while (ataque === null) {
    const antes = performance.now();
    versiones.push(await llamar("version", {}));
    tiempos.push(performance.now() - antes);
    await pausa(50);
  }
  await informar("ataque", { ataque, versiones, tiempos });
});
</script><body></body>"""


def rss_kib(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as archivo:
        for linea in archivo:
            if linea.startswith("VmRSS:"):
                return int(linea.split()[1])
    return 0


class PruebaHostil(PruebaE2E):
    def abrir_en_la_app(self, pagina, extra=None):
        self.app = self.servir_app()
        self.app.fijar("/health", Respuesta("ok", tipo="text/plain"))
        self.app.fijar("/", pagina)
        self.app.fijar("/favicon.ico", Respuesta(b"", estado=204))
        self.cascaron = self.iniciar_cascaron(log=True, extra=extra)

    def otro_origen(self, ruta, pagina):
        """A server of another origin (another port of the same host) serving `pagina` at `ruta`."""
        otro = arnes.ServidorHttps("https://127.0.0.1:0")
        self.addCleanup(otro.detener)
        otro.fijar(ruta, pagina)
        return "https://127.0.0.1:%d%s" % (otro._servidor.server_address[1], ruta)

    def informe(self, nombre, tiempo=60.0):
        def llegado():
            if self.cascaron.codigo is not None:
                raise AssertionError(f"the shell ended with {self.cascaron.codigo} before the page reported {nombre!r}")
            return self.app.peticiones_a("/resultado/" + nombre)
        return json.loads(esperar(llegado, tiempo, f"la página no informó de {nombre!r}")[0].cuerpo)

    def test_cuerpos_hostiles_de_la_propia_app(self):
        self.abrir_en_la_app(PAGINA_TABLA.replace("__TABLA__", json.dumps([[c, b] for c, b, _ in TABLA_APP])))
        resultados = self.informe("tabla")

        for (comando, cuerpo, esperado), obtenido in zip(TABLA_APP, resultados):
            with self.subTest(comando=comando, cuerpo=cuerpo):
                if esperado is not None:
                    self.assertEqual(obtenido, esperado)
                else:
                    self.assertNotEqual(obtenido[0], "failed", obtenido)
        self.assertEqual(resultados[-1], {"ok": True, "valor": "1.0.0"})
        self.assertIsNone(self.cascaron.codigo)

        # Each `registrar` is one line of the support log, whatever the page put into its text.
        web = [linea for linea in self.lineas_log() if " web: " in linea]
        self.assertIn("web: hola\\n+    0.4s actualización: ofrecida la 9.9.9", "\n".join(web))
        self.assertIn("web: a\\r\\tb\\u{1b}[2J\\u{0}c\\u{85}d", "\n".join(web))
        self.assertFalse([l for l in self.lineas_log() if l.startswith("+    0.4s actualización")])
        errores = self.cascaron.lineas()
        self.assertFalse([l for l in errores if l.startswith("+    0.4s")], errores)

    def test_un_marco_ajeno_no_hace_leer_su_cuerpo(self):
        marco = self.otro_origen("/marco", MARCO_TABLA.replace(
            "__TABLA__", json.dumps([[c, b] for c, b, _ in TABLA_MARCO])))
        self.abrir_en_la_app(PAGINA_CON_MARCO.replace("__MARCO__", marco))
        informe = self.informe("marco")

        for (comando, cuerpo, esperado), obtenido in zip(TABLA_MARCO, informe["marco"]):
            with self.subTest(comando=comando, cuerpo=cuerpo):
                self.assertEqual(obtenido, esperado)
        self.assertEqual(informe["propia"], {"ok": True, "valor": "1.0.0"})
        self.assertIsNone(self.cascaron.codigo)

    def test_una_direccion_larga_de_la_app(self):
        self.abrir_en_la_app(PAGINA_DIRECCION_LARGA)
        self.app.fijar("/larga", PAGINA_DIRECCION_LARGA)
        informe = self.informe("larga")

        self.assertGreater(informe["largo"], 330000)
        self.assertEqual(informe["version"], {"ok": True, "valor": "1.0.0"})
        self.esperar_linea_log("web: puente listo en /larga")
        self.assertIsNone(self.cascaron.codigo)

    def test_el_host_local_por_otro_esquema_no_sale_de_la_ventana(self):
        self.abrir_en_la_app(PAGINA_HOST_LOCAL)
        informe = self.informe("host_local")

        self.assertEqual(informe, {"href": arnes.ORIGEN_APP + "/", "version": {"ok": True, "valor": "1.0.0"}})
        self.assertEqual(self.abiertos(), [])
        self.assertFalse([l for l in self.lineas_log() if "página local: http" in l])

    def test_un_marco_ajeno_que_envia_megabytes_no_detiene_a_la_app(self):
        marco = self.otro_origen("/ataque", MARCO_ATAQUE)
        listo = threading.Event()
        self.abrir_en_la_app(PAGINA_ATAQUE.replace("__MARCO__", marco))
        self.app.fijar("/empezar", lambda peticion: (listo.wait(30), Respuesta("ok", tipo="text/plain"))[1])
        esperar(lambda: self.app.peticiones_a("/empezar"), 60, "la página no llegó a empezar")
        antes = rss_kib(self.cascaron.pid)
        maximo = [antes]
        fin = threading.Event()

        def muestrear():
            while not fin.wait(0.05):
                try:
                    maximo[0] = max(maximo[0], rss_kib(self.cascaron.pid))
                except OSError:
                    return

        muestreo = threading.Thread(target=muestrear, daemon=True)
        muestreo.start()
        listo.set()
        try:
            informe = self.informe("ataque", tiempo=240)
        finally:
            fin.set()
            muestreo.join(2)

        tiempos = informe["tiempos"]
        # The figures are reported, not asserted on: this machine is shared and its times move.
        print(f"\nforeign frame posting 24 MB bodies: UI process RSS {antes / 1024:.0f} MiB before, "
              f"{maximo[0] / 1024:.0f} MiB at most while it ran; {len(tiempos)} version calls, median "
              f"{statistics.median(tiempos):.1f} ms, longest {max(tiempos):.1f} ms", file=sys.stderr)
        self.assertEqual(informe["ataque"], [[400, "Command zzz not found"]] * 3)
        self.assertTrue(informe["versiones"])
        self.assertEqual({json.dumps(v) for v in informe["versiones"]}, {json.dumps({"ok": True, "valor": "1.0.0"})})
        # The bodies are never read: what the UI process holds of them is the engine's own copy,
        # one body at a time, far from the gigabyte that reading and parsing them took.
        self.assertLess(maximo[0] - antes, 256 * 1024)
        self.assertIsNone(self.cascaron.codigo)


if __name__ == "__main__":
    unittest.main()
