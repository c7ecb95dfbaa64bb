"""The command channel in the real window: every document's calls go to the shell through the web
process extension, and no page reaches the command scheme; the document's origin comes from the
engine, whatever the page's address says, and decides a frame's calls as the table says for that
origin; no page code meets the channel itself, and no worker reaches the shell; and a file of
several megabytes saved through MorvelaWindows arrives whole.

Each page posts what it saw to its own server, as the transport's tests do."""

import hashlib
import json
import os
import unittest

import arnes
from arnes import PRELUDIO, PruebaE2E, Respuesta

NO_PERMITIDO = "Command {} not allowed by ACL"

# A policy that forbids the page every connection but to its own origin: a call over the command
# scheme is blocked by it, so a call that still answers came over the channel.
POLITICA = "default-src 'self' 'unsafe-inline' blob: data:; connect-src 'self'"

PAGINA_APP = """<!doctype html><meta charset="utf-8"><title>app</title><script>
""" + PRELUDIO + """
(async () => {
  const visto = {
    canal: typeof window.__CASCARON_CANAL__,
    propio: Object.getOwnPropertyNames(window).includes("__CASCARON_CANAL__"),
    version: await llamar("version", {}),
    probar_conexion: await llamar("probar_conexion", {}),
  };
  try {
    const respuesta = await fetch("morvela-comando://cascaron/version", { method: "POST", body: "{}" });
    visto.esquema = "answered " + respuesta.status;
  } catch (error) {
    visto.esquema = "blocked";
  }
  const datos = await (await fetch("/datos", { cache: "no-store" })).blob();
  try {
    visto.guardado = { ok: true, ruta: await window.MorvelaWindows.guardarArchivo("grande.bin", datos) };
  } catch (error) {
    visto.guardado = { ok: false, error: error.message };
  }
  await informar("app", visto);
})();
</script>"""

# What the transport refuses, asked for over the channel (the page's policy keeps the scheme
# out): arguments nested past the limit, names no command has, a command the table keeps from
# the application, arguments the command's reader refuses. JSON.stringify itself nests this deep.
PAGINA_LIMITES = """<!doctype html><meta charset="utf-8"><title>app</title><script>
""" + PRELUDIO + """
const hondo = (n) => { let valor = []; for (let i = 1; i < n; i++) valor = [valor]; return valor; };
(async () => {
  await informar("limites", {
    emitir_256: await llamar("evento:emitir", { evento: "x", carga: hondo(255) }),
    emitir_257: await llamar("evento:emitir", { evento: "x", carga: hondo(256) }),
    zzz: await llamar("zzz", { carga: hondo(1000) }),
    Version: await llamar("Version", {}),
    ir_a_app: await llamar("ir_a_app", { url: null }),
    guardar_archivo: await llamar("guardar_archivo", { base64: "" }),
    version: await llamar("version", {}),
  });
})();
</script>"""

# Frames of every kind that a page of the application can hold, and a worker; each says what it
# finds of the shell's page objects, itself and through its parent where it may reach it, and what
# its own call of `version` was answered.
MARCO = """<!doctype html><meta charset="utf-8"><script>
const hallado = { canal: typeof window.__CASCARON_CANAL__, api: typeof window.__CASCARON__ };
try {
  hallado.canal_del_padre = typeof parent.__CASCARON_CANAL__;
} catch (error) {
  hallado.canal_del_padre = "unreachable";
}
(async () => {
  try {
    hallado.version = { ok: true, valor: await window.__CASCARON__.invocar("version", {}) };
  } catch (error) {
    hallado.version = { ok: false, error: error.message };
  }
  parent.postMessage({ marco: "__NOMBRE__", hallado }, "*");
})();
</script>"""

PAGINA_CON_MARCOS = """<!doctype html><meta charset="utf-8"><title>app</title><script>
""" + PRELUDIO + """
const MARCO = __MARCO__;
const hallados = {};
const esperados = ["mismo origen", "srcdoc", "srcdoc aislado", "blob", "data", "otro origen", "trabajador"];
function anotar(nombre, hallado) {
  hallados[nombre] = hallado;
  if (esperados.every((n) => n in hallados)) informar("marcos", hallados);
}
window.addEventListener("message", (evento) => {
  if (evento.data && evento.data.marco) anotar(evento.data.marco, evento.data.hallado);
});
function marco(nombre, atributos) {
  const elemento = document.createElement("iframe");
  Object.assign(elemento, atributos);
  document.body.append(elemento);
}
const de = (nombre) => MARCO.replace("__NOMBRE__", nombre);
window.addEventListener("DOMContentLoaded", () => {
  marco("mismo origen", { src: "/marco" });
  marco("srcdoc", { srcdoc: de("srcdoc") });
  const aislado = document.createElement("iframe");
  aislado.sandbox = "allow-scripts";
  aislado.srcdoc = de("srcdoc aislado");
  document.body.append(aislado);
  marco("blob", { src: URL.createObjectURL(new Blob([de("blob")], { type: "text/html" })) });
  marco("data", { src: "data:text/html;charset=utf-8," + encodeURIComponent(de("data")) });
  marco("otro origen", { src: "__OTRO__/marco-ajeno" });
  const trabajador = new Worker(URL.createObjectURL(new Blob([`
    fetch("morvela-comando://cascaron/version", { method: "POST", body: "{}" })
      .then((r) => "answered " + r.status, () => "failed")
      .then((esquema) => postMessage({ canal: typeof self.__CASCARON_CANAL__, api: typeof self.__CASCARON__, esquema }));
  `])));
  trabajador.onmessage = (evento) => anotar("trabajador", evento.data);
});
</script><body></body>"""

# The application's address, but a document that the engine gives an opaque origin.
PAGINA_AISLADA = """<!doctype html><meta charset="utf-8"><title>app</title><script>
""" + PRELUDIO + """
(async () => {
  informar("aislada", {
    origen: self.origin,
    direccion: location.origin,
    version: await llamar("version", {}),
    registrar: await llamar("registrar", { mensaje: "canal: desde el documento aislado" }),
  });
})();
</script>"""


# A page that the engine keeps in its back-forward cache: it goes to a second page, which comes
# back; the page shown again is the same document, and its calls must still count.
PAGINA_IDA = """<!doctype html><meta charset="utf-8"><title>app</title><script>
""" + PRELUDIO + """
window.addEventListener("pageshow", async (evento) => {
  const version = await llamar("version", {});
  if (!evento.persisted && !sessionStorage.getItem("ida")) {
    sessionStorage.setItem("ida", "1");
    await informar("ida", { version });
    location.href = "/vuelta";
  } else {
    await informar("regreso", { persistido: evento.persisted, version });
  }
});
</script>"""

PAGINA_VUELTA = """<!doctype html><meta charset="utf-8"><title>app</title><script>
""" + PRELUDIO + """
(async () => {
  await informar("vuelta", { version: await llamar("version", {}) });
  history.back();
})();
</script>"""


class PruebaCanal(PruebaE2E):
    def test_las_llamadas_del_documento_superior_van_por_el_canal(self):
        datos = os.urandom(6 * 1024 * 1024 + 1)
        self.abrir_en_la_app(PAGINA_APP, cabeceras={"Content-Security-Policy": POLITICA})
        self.app.fijar("/datos", Respuesta(datos, tipo="application/octet-stream"))
        visto = self.informe("app")

        self.assertEqual(visto["esquema"], "blocked", "the page's policy must keep it off the command scheme")
        self.assertEqual(visto["version"], {"ok": True, "valor": "1.0.0"})
        self.assertEqual(visto["probar_conexion"], {"ok": False, "error": NO_PERMITIDO.format("probar_conexion")})
        self.assertEqual((visto["canal"], visto["propio"]), ("undefined", False),
                         "the core page API takes the channel before the page can")
        ruta = os.path.join(self.entorno.descargas, "grande.bin")
        self.assertEqual(visto["guardado"], {"ok": True, "ruta": ruta})
        with open(ruta, "rb") as archivo:
            self.assertEqual(hashlib.sha256(archivo.read()).hexdigest(), hashlib.sha256(datos).hexdigest())
        # The bridge's own calls went the same way.
        self.esperar_linea_log("web: puente listo en /")

    def test_los_limites_del_transporte_valen_en_el_canal(self):
        self.abrir_en_la_app(PAGINA_LIMITES, cabeceras={"Content-Security-Policy": POLITICA})
        visto = self.informe("limites")

        hondo = "invalid args for command `evento:emitir`: the body is nested deeper than 256 levels"
        self.assertEqual(visto, {
            "emitir_256": {"ok": True, "valor": None},
            "emitir_257": {"ok": False, "error": hondo},
            "zzz": {"ok": False, "error": "Command zzz not found"},
            "Version": {"ok": False, "error": "Command Version not found"},
            "ir_a_app": {"ok": False, "error": NO_PERMITIDO.format("ir_a_app")},
            "guardar_archivo": {"ok": False, "error": "invalid args `nombre` for command `guardar_archivo`: "
                                                      "command guardar_archivo missing required key nombre"},
            "version": {"ok": True, "valor": "1.0.0"},
        })

    def test_cada_marco_llama_con_su_propio_origen(self):
        otro = arnes.ServidorHttps("https://127.0.0.1:0")
        self.addCleanup(otro.detener)
        origen_otro = otro.origen
        otro.fijar("/marco-ajeno", MARCO.replace("__NOMBRE__", "otro origen"))
        self.abrir_en_la_app(PAGINA_CON_MARCOS.replace("__MARCO__", json.dumps(MARCO).replace("</", "<\\/"))
                             .replace("__OTRO__", origen_otro))
        self.app.fijar("/marco", MARCO.replace("__NOMBRE__", "mismo origen"))
        hallados = self.informe("marcos")

        # Every frame has the page API, which took the channel before any of the frame's scripts.
        for nombre in ("mismo origen", "srcdoc", "srcdoc aislado", "blob", "data", "otro origen"):
            with self.subTest(marco=nombre):
                self.assertEqual((hallados[nombre]["canal"], hallados[nombre]["api"]), ("undefined", "object"))
        # Each is decided by its document's own origin: the application's own (same origin, srcdoc,
        # blob) as the application, an opaque one (sandboxed, data) and another origin not at all.
        for nombre in ("mismo origen", "srcdoc", "blob"):
            with self.subTest(llamada_de=nombre):
                self.assertEqual(hallados[nombre]["version"], {"ok": True, "valor": "1.0.0"})
        for nombre in ("srcdoc aislado", "data", "otro origen"):
            with self.subTest(llamada_de=nombre):
                self.assertEqual(hallados[nombre]["version"], {"ok": False, "error": NO_PERMITIDO.format("version")})
        # Where a frame reaches its parent's window, the channel is gone from it too.
        for nombre in ("mismo origen", "srcdoc", "blob"):
            with self.subTest(padre_de=nombre):
                self.assertEqual(hallados[nombre]["canal_del_padre"], "undefined")
        for nombre in ("srcdoc aislado", "data", "otro origen"):
            with self.subTest(padre_de=nombre):
                self.assertEqual(hallados[nombre]["canal_del_padre"], "unreachable")
        # A worker has neither, and the command scheme answers nobody.
        self.assertEqual(hallados["trabajador"], {"canal": "undefined", "api": "undefined", "esquema": "failed"})

    def test_el_origen_es_el_del_motor_y_no_la_direccion(self):
        self.abrir_en_la_app(PAGINA_AISLADA, cabeceras={"Content-Security-Policy": "sandbox allow-scripts"})
        visto = self.informe("aislada")

        self.assertEqual((visto["origen"], visto["direccion"]), ("null", arnes.ORIGEN_APP))
        self.assertEqual(visto["version"], {"ok": False, "error": NO_PERMITIDO.format("version")})
        self.assertEqual(visto["registrar"], {"ok": False, "error": NO_PERMITIDO.format("registrar")})
        self.assertFalse([l for l in self.lineas_log() if "desde el documento aislado" in l])

    def test_una_pagina_que_vuelve_de_la_cache_sigue_llamando(self):
        self.abrir_en_la_app(PAGINA_IDA)
        self.app.fijar("/vuelta", PAGINA_VUELTA)
        esperado = {"ok": True, "valor": "1.0.0"}
        self.assertEqual(self.informe("ida"), {"version": esperado})
        self.assertEqual(self.informe("vuelta"), {"version": esperado})
        self.assertEqual(self.informe("regreso"), {"persistido": True, "version": esperado})


if __name__ == "__main__":
    unittest.main()
