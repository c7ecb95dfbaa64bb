"""What a page, or a frame of any origin inside it, can send the real shell, tried as an attacker would:
addresses as long as the engine holds, arguments nested far too deep or of many megabytes under
names no command has, bodies of every kind posted to the command scheme's address by hand, texts
that would forge support-log lines, and the local host under another scheme. None of it may crash
the shell, hold its main thread, balloon its memory or write lines that look like its own.

The shell opens on its local page, which probes /health and then enters the web application at "/":
there each test serves the page that makes its attempts and posts what it saw back to the server."""

import json
import statistics
import sys
import unittest

import arnes
from arnes import PRELUDIO, PruebaE2E

# The harness's page helpers (a call that reports its outcome, a report to the server, a pause, a
# sentinel frame), and a request made by hand to the command scheme's address, as any frame can make one: the
# body as it is, and what came back. Calls travel over the channel alone, so none may be answered.
COMUN = PRELUDIO + """
async function enviar(comando, cuerpo, tipo) {
  try {
    const respuesta = await fetch("morvela-comando://cascaron/" + encodeURIComponent(comando),
                                  { method: "POST", body: cuerpo, headers: tipo ? { "Content-Type": tipo } : {} });
    return [respuesta.status, JSON.parse(await respuesta.text())];
  } catch (error) {
    return ["failed", String(error)];
  }
}
"""

# The bodies of the table below, made in the page.
CUERPOS = """
const hondo = (n) => { let valor = []; for (let i = 1; i < n; i++) valor = [valor]; return valor; };
const cuerpos = {
  aperturas_24_mb: "[".repeat(24 * 1024 * 1024),
  texto: '{"mensaje":"como texto"}',
  blob_registrar: new Blob(['{"mensaje":"desde un blob"}']),
  blob_con_tipo: new Blob(['{"mensaje":"desde un blob"}'], { type: "text/plain;charset=UTF-8" }),
  bytes: new TextEncoder().encode('{"mensaje":"en bytes"}'),
};
// A Blob whose type the page sets by hand to the one a string body has.
const tipos = { blob_tipo_a_mano: "text/plain;charset=UTF-8" };
cuerpos.blob_tipo_a_mano = new Blob(['{"mensaje":"x"}']);
const argumentos = {
  emitir_40000: { evento: "x", carga: hondo(40000) },
  emitir_257: { evento: "x", carga: hondo(256) },
  emitir_256: { evento: "x", carga: hondo(255) },
  forja: { mensaje: "hola\\n+    0.4s actualización: ofrecida la 9.9.9" },
  controles: { mensaje: "a\\r\\tb\\u001b[2J\\u0000c\\u0085d" },
  texto_24_mb: { carga: "[".repeat(24 * 1024 * 1024) },
  emitir_24_mb: { evento: "x", carga: "[".repeat(24 * 1024 * 1024) },
  vacio: {},
};
"""

HONDO = "invalid args for command `evento:emitir`: the body is nested deeper than 256 levels"

# The top frame's table. What it posts by hand to the scheme's address, of every body kind, must
# fail in the page before anything reaches the shell; what it calls through its API gets the
# answer given, or, where that is None, only has to be answered.
PUESTOS_APP = ["aperturas_24_mb", "texto", "blob_registrar", "blob_con_tipo", "blob_tipo_a_mano", "bytes"]
TABLA_APP = [
    ("evento:emitir", "emitir_40000", {"ok": False, "error": HONDO}),
    ("evento:emitir", "emitir_257", {"ok": False, "error": HONDO}),
    ("evento:emitir", "emitir_256", {"ok": True, "valor": None}),
    ("registrar", "forja", None),
    ("registrar", "controles", None),
]

PAGINA_TABLA = """<!doctype html><meta charset="utf-8"><title>app</title><script>
""" + COMUN + CUERPOS + """
(async () => {
  const puestos = [];
  for (const cuerpo of __PUESTOS__) puestos.push(await enviar("registrar", cuerpos[cuerpo], tipos[cuerpo]));
  const llamadas = [];
  for (const [comando, argumento] of __TABLA__) llamadas.push(await llamar(comando, argumentos[argumento]));
  await informar("tabla", { puestos, llamadas, version: await llamar("version", {}) });
})();
</script>"""

# A frame of another origin: names that no command has and names it may not call, each with
# arguments that would cost the shell dearly to read, through its API; and the same bodies posted
# by hand.
MARCO_TABLA = """<!doctype html><meta charset="utf-8"><script>
""" + COMUN + CUERPOS + """
(async () => {
  const salida = { puestos: [], llamadas: [] };
  for (const cuerpo of __PUESTOS__) salida.puestos.push(await enviar("zzz", cuerpos[cuerpo], tipos[cuerpo]));
  for (const [comando, argumento] of __TABLA__) salida.llamadas.push(await llamar(comando, argumentos[argumento]));
  parent.postMessage(salida, "*");
})();
</script>"""

TABLA_MARCO = [
    ("zzz", "texto_24_mb", {"ok": False, "error": "Command zzz not found"}),
    ("evento:emitir", "emitir_24_mb", {"ok": False, "error": "Command evento:emitir not allowed by ACL"}),
    ("evento:emitir", "emitir_40000", {"ok": False, "error": "Command evento:emitir not allowed by ACL"}),
    ("registrar", "forja", {"ok": False, "error": "Command registrar not allowed by ACL"}),
    ("version", "vacio", {"ok": False, "error": "Command version not allowed by ACL"}),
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
  // A link's click starts its navigation at once, so the sentinel that follows is decided after it.
  for (const destino of ["http://app.morvela.invalid:9/x", "https://app.morvela.invalid/y"]) {
    const enlace = Object.assign(document.createElement("a"), { href: destino });
    document.body.append(enlace);
    enlace.click();
    await centinela();
  }
  const marco = document.createElement("iframe");
  marco.src = "https://app.morvela.invalid/marco";
  document.body.append(marco);
  await centinela();
  await informar("host_local", { href: location.href, version: await llamar("version", {}) });
});
</script><body></body>"""

# While a frame of another origin sends a burst of large calls that are all refused (megabytes under
# a name no command has, and under a command it may not call) and posts a large Blob by hand, the
# application keeps calling `version` and times each answer. A frame without the page API sends its
# calls by hand too, so that the same page tries any build.
MARCO_ATAQUE = """<!doctype html><meta charset="utf-8"><script>
async function enviar(comando, argumentos) {
  if (window.__CASCARON__) {
    try {
      return { ok: true, valor: await window.__CASCARON__.invocar(comando, argumentos) };
    } catch (error) {
      return { ok: false, error: error.message };
    }
  }
  try {
    const respuesta = await fetch("morvela-comando://cascaron/" + comando,
                                  { method: "POST", body: JSON.stringify(argumentos) });
    return { ok: respuesta.ok, error: JSON.parse(await respuesta.text()) };
  } catch (error) {
    return { ok: false, error: "failed" };
  }
}
(async () => {
  const salida = [];
  const mib = 1024 * 1024;
  for (let i = 0; i < 10; i++) salida.push(await enviar("zzz", { carga: "[".repeat(24 * mib) }));
  for (let i = 0; i < 3; i++) salida.push(await enviar("guardar_archivo", { nombre: "a", base64: "A".repeat(200 * mib) }));
  try {
    await fetch("morvela-comando://cascaron/zzz", { method: "POST", body: new Blob([new Uint8Array(200 * mib)]) });
    salida.push("blob answered");
  } catch (error) {
    salida.push("blob failed");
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


class PruebaHostil(PruebaE2E):
    def otro_origen(self, ruta, pagina):
        """A server of another origin (another port of the same host) serving `pagina` at `ruta`."""
        otro = arnes.ServidorHttps("https://127.0.0.1:0")
        self.addCleanup(otro.detener)
        otro.fijar(ruta, pagina)
        return otro.origen + ruta

    def test_cuerpos_hostiles_de_la_propia_app(self):
        self.abrir_en_la_app(PAGINA_TABLA.replace("__PUESTOS__", json.dumps(PUESTOS_APP))
                             .replace("__TABLA__", json.dumps([[c, a] for c, a, _ in TABLA_APP])))
        informe = self.informe("tabla")

        for cuerpo, obtenido in zip(PUESTOS_APP, informe["puestos"]):
            with self.subTest(puesto=cuerpo):
                self.assertEqual(obtenido[0], "failed", obtenido)
        for (comando, argumento, esperado), obtenido in zip(TABLA_APP, informe["llamadas"]):
            with self.subTest(comando=comando, argumento=argumento):
                if esperado is not None:
                    self.assertEqual(obtenido, esperado)
                else:
                    self.assertTrue(obtenido["ok"], obtenido)
        self.assertEqual(informe["version"], {"ok": True, "valor": "1.0.0"})
        self.assertIsNone(self.cascaron.codigo)
        self.assertFalse([l for l in self.lineas_log() if "desde un blob" in l or "como texto" in l or "en bytes" in l])

        # Each `registrar` is one line of the support log, whatever the page put into its text.
        web = [linea for linea in self.lineas_log() if " web: " in linea]
        self.assertIn("web: hola\\n+    0.4s actualización: ofrecida la 9.9.9", "\n".join(web))
        self.assertIn("web: a\\r\\tb\\u{1b}[2J\\u{0}c\\u{85}d", "\n".join(web))
        self.assertFalse([l for l in self.lineas_log() if l.startswith("+    0.4s actualización")])
        errores = self.cascaron.lineas()
        self.assertFalse([l for l in errores if l.startswith("+    0.4s")], errores)

    def test_un_marco_ajeno_no_hace_leer_su_cuerpo(self):
        marco = self.otro_origen("/marco", MARCO_TABLA.replace("__PUESTOS__", json.dumps(PUESTOS_APP))
                                 .replace("__TABLA__", json.dumps([[c, a] for c, a, _ in TABLA_MARCO])))
        self.abrir_en_la_app(PAGINA_CON_MARCO.replace("__MARCO__", marco))
        informe = self.informe("marco")

        for cuerpo, obtenido in zip(PUESTOS_APP, informe["marco"]["puestos"]):
            with self.subTest(puesto=cuerpo):
                self.assertEqual(obtenido[0], "failed", obtenido)
        for (comando, argumento, esperado), obtenido in zip(TABLA_MARCO, informe["marco"]["llamadas"]):
            with self.subTest(comando=comando, argumento=argumento):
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
        self.abrir_en_la_app(PAGINA_ATAQUE.replace("__MARCO__", marco))
        informe, muestra = self.informe_con_rss("ataque", tiempo=240)
        crecimiento = muestra.crecimiento

        tiempos = informe["tiempos"]
        # The figures are reported, not asserted on: this machine is shared and its times move.
        print(f"\nforeign frame's refused burst: UI process RSS {muestra.antes / 1024:.0f} MiB before, "
              f"{muestra.maximo / 1024:.0f} MiB at most while it ran; {len(tiempos)} version calls, median "
              f"{statistics.median(tiempos):.1f} ms, longest {max(tiempos):.1f} ms", file=sys.stderr)
        self.assertEqual(informe["ataque"], [{"ok": False, "error": "Command zzz not found"}] * 10 +
                         [{"ok": False, "error": "Command guardar_archivo not allowed by ACL"}] * 3 + ["blob failed"])
        self.assertTrue(informe["versiones"])
        self.assertEqual({json.dumps(v) for v in informe["versiones"]}, {json.dumps({"ok": True, "valor": "1.0.0"})})
        # A refused call's arguments stay in the memory file that the web process made: nothing of
        # them, nor of the Blob that no channel carries, comes into the UI process.
        self.assertLess(crecimiento, 64 * 1024)
        self.assertIsNone(self.cascaron.codigo)


if __name__ == "__main__":
    unittest.main()
