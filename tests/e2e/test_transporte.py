"""The pages' commands in the real window: what a page of the web application may call, what a frame
of another origin inside it may not, and the requests that reach no command at all.

The shell opens on its local page, which probes /health and then enters the web application at "/":
there each test serves a page that makes its calls and posts what it saw back to the server."""

import json
import unittest

import arnes
from arnes import PRELUDIO, PruebaE2E

# Each command of the table, called from the web application with arguments that stop the body
# before it acts (a mistyped key) wherever the body would act, so that only the check shows.
LLAMADAS = """
const llamadas = [
  ["version", {}],
  ["registrar", { mensaje: "transporte: registro desde la app ñ" }],
  ["abrir_externo", { url: 5 }],
  ["guardar_archivo", {}],
  ["sin_conexion", { volver: 5 }],
  ["notificar", { titulo: 5 }],
  ["ir_a_app", {}],
  ["probar_conexion", {}],
  ["dialogo:mensaje", { mensaje: "no debe verse" }],
  ["no_existe", {}],
  ["Version", {}],
  ["version ", {}],
];
"""

PAGINA_APP = """<!doctype html><meta charset="utf-8"><title>app</title><script>
""" + PRELUDIO + LLAMADAS + """
(async () => {
  const propiedad = Object.getOwnPropertyDescriptor(window, "__CASCARON__");
  const forma = {
    escribible: propiedad.writable, configurable: propiedad.configurable, enumerable: propiedad.enumerable,
    congelado: Object.isFrozen(cascaron), funciones: [typeof cascaron.invocar, typeof cascaron.escuchar],
  };
  const resultados = {};
  for (const [comando, argumentos] of llamadas) {
    resultados[comando] = await llamar(comando, argumentos);
  }
  // A witness listens to the same event for the whole test: each delivery reaches every
  // listener at once, so once the witness has an event, so has every listener still listening.
  const recibidos = [];
  const testigo = [];
  let alLlegar = () => {};
  const hasta = (cuantos) => new Promise((listo) => {
    alLlegar = () => { if (testigo.length >= cuantos) listo(); };
    alLlegar();
  });
  const dejar = await cascaron.escuchar("morvela:navegar", (evento) => recibidos.push(evento));
  await cascaron.escuchar("morvela:navegar", (evento) => { testigo.push(evento); alLlegar(); });
  await llamar("evento:emitir", { evento: "otro", carga: 3 });
  await llamar("evento:emitir", { evento: "morvela:navegar", carga: "/uno?a=1&b=\\u2028" });
  await llamar("evento:emitir_a", { destino: "main", evento: "morvela:navegar", carga: { dos: [2] } });
  await hasta(2);
  // Both listeners were handed one payload, which neither can change for the other.
  const compartida = recibidos[1].payload === testigo[1].payload && Object.isFrozen(testigo[1].payload.dos);
  await dejar();
  await llamar("evento:emitir", { evento: "morvela:navegar", carga: "tras dejar de escuchar" });
  await hasta(3);
  await informar("app", { forma, resultados, recibidos, compartida });
})();
</script>"""

# A frame of another origin calls through its own page API; a sandboxed frame (origin "null") does
# the same. The parent passes their reports on.
MARCO = """<!doctype html><meta charset="utf-8"><script>
(async () => {
  const salida = { api: typeof window.__CASCARON__ };
  for (const comando of ["version", "registrar", "sin_conexion"]) {
    try {
      salida[comando] = { ok: true, valor: await window.__CASCARON__.invocar(
        comando, { mensaje: "transporte: registro desde el marco" }) };
    } catch (error) {
      salida[comando] = { ok: false, error: error.message };
    }
  }
  parent.postMessage(salida, "*");
})();
</script>"""

PAGINA_CON_MARCOS = """<!doctype html><meta charset="utf-8"><title>app</title><script>
""" + PRELUDIO + """
const marcos = {};
window.addEventListener("message", (evento) => {
  marcos[evento.origin] = evento.data;
  if (Object.keys(marcos).length === 2) {
    llamar("version", {}).then((propia) => informar("marcos", { marcos, propia }));
  }
});
window.addEventListener("DOMContentLoaded", () => {
  const ajeno = document.createElement("iframe");
  ajeno.src = "__MARCO__";
  const aislado = document.createElement("iframe");
  aislado.sandbox = "allow-scripts";
  aislado.srcdoc = __MARCO_AISLADO__;
  document.body.append(ajeno, aislado);
});
</script><body></body>"""

# Requests for the command scheme's address: no page's call travels there, so none of them, of any
# method or kind (a fetch, an image, a frame navigating to it), reaches a command. Each would switch
# to the offline page if `sin_conexion` ran, so the page's still being there afterwards shows that
# none did.
PAGINA_PUERTA = """<!doctype html><meta charset="utf-8"><title>app</title><script>
""" + PRELUDIO + """
async function sinCuerpo(metodo) {
  try {
    const respuesta = await fetch("morvela-comando://cascaron/sin_conexion", { method: metodo });
    return "answered " + respuesta.status;
  } catch (error) {
    return "refused";
  }
}
window.addEventListener("DOMContentLoaded", async () => {
  const salida = { get: await sinCuerpo("GET"), put: await sinCuerpo("PUT") };
  const imagen = new Image();
  salida.imagen = await new Promise((listo) => {
    imagen.onload = () => listo("loaded");
    imagen.onerror = () => listo("failed");
    imagen.src = "morvela-comando://cascaron/sin_conexion";
  });
  // The frame gives the page no event of its load ending; a sentinel frame appended after it
  // loads once the shell has been asked about it and had its request.
  const marco = document.createElement("iframe");
  marco.src = "morvela-comando://cascaron/sin_conexion";
  document.body.append(marco);
  await centinela();
  salida.version = await llamar("version", {});
  await informar("puerta", salida);
});
</script><body></body>"""

NO_PERMITIDO = "Command {} not allowed by ACL"


class PruebaTransporte(PruebaE2E):
    def test_pagina_de_la_app_segun_la_tabla(self):
        self.abrir_en_la_app(PAGINA_APP)
        informe = self.informe("app")

        self.assertEqual(informe["forma"], {"escribible": False, "configurable": False, "enumerable": False,
                                            "congelado": True, "funciones": ["function", "function"]})
        resultados = informe["resultados"]
        self.assertEqual(resultados["version"], {"ok": True, "valor": "1.0.0"})
        self.assertEqual(resultados["registrar"], {"ok": True, "valor": None})
        self.esperar_linea_log("web: transporte: registro desde la app ñ")
        self.assertEqual(resultados["guardar_archivo"]["error"],
                         "invalid args `nombre` for command `guardar_archivo`: "
                         "command guardar_archivo missing required key nombre")
        # Allowed: each reaches the command table, whose argument reader stops it.
        for comando, clave in (("abrir_externo", "url"), ("sin_conexion", "volver"), ("notificar", "titulo")):
            with self.subTest(comando=comando):
                self.assertFalse(resultados[comando]["ok"])
                self.assertTrue(resultados[comando]["error"].startswith(
                    f"invalid args `{clave}` for command `{comando}`: "), resultados[comando]["error"])
        # Refused: the table grants them to local pages only.
        for comando in ("ir_a_app", "probar_conexion", "dialogo:mensaje"):
            with self.subTest(comando=comando):
                self.assertEqual(resultados[comando], {"ok": False, "error": NO_PERMITIDO.format(comando)})
        # Names that no command has, also a command's name in other letter case or with a blank.
        for comando in ("no_existe", "Version", "version "):
            with self.subTest(comando=comando):
                self.assertEqual(resultados[comando], {"ok": False, "error": f"Command {comando} not found"})

        recibidos = informe["recibidos"]
        self.assertEqual([r["payload"] for r in recibidos], ["/uno?a=1&b=\u2028", {"dos": [2]}])
        self.assertEqual({r["event"] for r in recibidos}, {"morvela:navegar"})
        self.assertEqual(len({r["id"] for r in recibidos}), 1)
        self.assertTrue(informe["compartida"])
        self.assertEqual(self.falsos.notificaciones(), [])
        self.assertEqual(self.abiertos(), [])

    def test_un_marco_de_otro_origen_no_llama_nada(self):
        # Another port of the same host is another origin, and its certificate is the one the
        # engine already trusts for the web application; port 0 lets the system choose it.
        otro = arnes.ServidorHttps("https://127.0.0.1:0")
        self.addCleanup(otro.detener)
        origen_otro = otro.origen
        otro.fijar("/marco", MARCO)
        self.abrir_en_la_app(PAGINA_CON_MARCOS.replace("__MARCO__", origen_otro + "/marco")
                             .replace("__MARCO_AISLADO__", json.dumps(MARCO).replace("</", "<\\/")))
        informe = self.informe("marcos")

        self.assertEqual(informe["propia"], {"ok": True, "valor": "1.0.0"})
        ajeno = informe["marcos"][origen_otro]
        self.assertEqual(ajeno["api"], "object")
        for comando in ("version", "registrar", "sin_conexion"):
            with self.subTest(marco="otro origen", comando=comando):
                self.assertEqual(ajeno[comando], {"ok": False, "error": NO_PERMITIDO.format(comando)})
        aislado = informe["marcos"]["null"]
        for comando in ("version", "registrar", "sin_conexion"):
            with self.subTest(marco="aislado", comando=comando):
                self.assertEqual(aislado[comando], {"ok": False, "error": NO_PERMITIDO.format(comando)})
        self.assertFalse([l for l in self.lineas_log() if "desde el marco" in l or "sin conexión" in l])

    def test_la_puerta_rechaza_otros_metodos_y_peticiones_sin_origen(self):
        self.abrir_en_la_app(PAGINA_PUERTA)
        informe = self.informe("puerta")

        self.assertEqual(informe["get"], "refused")
        self.assertEqual(informe["put"], "refused")
        self.assertEqual(informe["imagen"], "failed")
        self.assertEqual(informe["version"], {"ok": True, "valor": "1.0.0"})
        self.assertFalse([l for l in self.lineas_log() if "sin conexión" in l])


if __name__ == "__main__":
    unittest.main()
