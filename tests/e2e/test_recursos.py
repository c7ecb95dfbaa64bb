"""What the real shell's calls cost when a page pushes them: an address of megabytes, thousands of
calls in flight under the common limit of open files, and an event whose payload is of a hundred
megabytes. Every call must still settle, the shell must live, and the figures it shows on the way
are printed for the record, never asserted on as times: this machine is shared.

The shell opens on its local page, which probes /health and then enters the web application at "/":
there each test serves the page that makes its attempts and posts what it saw back to the server."""

import json
import statistics
import sys
import unittest

import arnes
from arnes import PRELUDIO, PruebaE2E

COMUN = PRELUDIO + """
// `version` one call after another, in batches of ten, since the page's clock counts whole
// milliseconds: the median of the batches' mean time a call.
async function medir(tandas) {
  const tiempos = [], respuestas = new Set();
  for (let t = 0; t < tandas; t++) {
    const antes = performance.now();
    for (let i = 0; i < 10; i++) respuestas.add(JSON.stringify(await llamar("version", {})));
    tiempos.push((performance.now() - antes) / 10);
  }
  tiempos.sort((a, b) => a - b);
  return { mediana: tiempos[tiempos.length >> 1], respuestas: [...respuestas] };
}
"""

# `version` on a short address, then on the same page with a fragment of 4 MiB; then a frame of
# another origin gives the top document a fragment as long and sends a thousand refused calls while
# the application goes on calling.
PAGINA_DIRECCION = """<!doctype html><meta charset="utf-8"><title>app</title><script>
""" + COMUN + """
let ataque = null;
window.addEventListener("message", (evento) => { ataque = evento.data; });
window.addEventListener("DOMContentLoaded", async () => {
  const corta = await medir(30);
  history.replaceState(null, "", "/#" + "f".repeat(4 << 20));
  const larga = await medir(30);
  const marco = document.createElement("iframe");
  marco.src = "__MARCO__";
  document.body.append(marco);
  const mientras = [];
  while (ataque === null) mientras.push(await medir(1));
  await informar("direccion", { corta, larga, mientras, ataque, largo: location.href.length });
});
</script><body></body>"""

MARCO_DIRECCION = """<!doctype html><meta charset="utf-8"><script>
(async () => {
  try {
    top.location.href = document.referrer + "#" + "g".repeat(4 << 20);
  } catch (error) {}
  const vistos = new Set();
  const llamadas = [];
  for (let i = 0; i < 1000; i++) {
    llamadas.push(window.__CASCARON__.invocar("version", {}).then(() => "answered", (e) => e.message));
  }
  for (const visto of await Promise.all(llamadas)) vistos.add(visto);
  parent.postMessage([...vistos], "*");
})();
</script>"""

# A large call that holds the main thread while ten thousand small ones are sent at once: every
# promise settles, and says how.
PAGINA_DESCRIPTORES = """<!doctype html><meta charset="utf-8"><title>app</title><script>
""" + COMUN + """
window.addEventListener("DOMContentLoaded", async () => {
  const grande = llamar("guardar_archivo", { nombre: "a.bin", base64: "!".repeat(300 * 1000 * 1000) });
  const pequenas = [];
  for (let i = 0; i < 10000; i++) pequenas.push(llamar("version", {}));
  const vistos = {};
  for (const resultado of await Promise.all(pequenas)) {
    const clave = JSON.stringify(resultado);
    vistos[clave] = (vistos[clave] || 0) + 1;
  }
  await informar("descriptores", { grande: await grande, pequenas: vistos });
});
</script>"""

# Two listeners of one event with a payload of 150 MB: each gets it whole.
PAGINA_EVENTO = """<!doctype html><meta charset="utf-8"><title>app</title><script>
""" + COMUN + """
window.addEventListener("DOMContentLoaded", async () => {
  const llegados = [];
  let listo;
  const ambos = new Promise((r) => { listo = r; });
  const anotar = (evento) => {
    llegados.push(evento.payload.length);
    if (llegados.length === 2) listo();
  };
  await window.__CASCARON__.escuchar("grande", anotar);
  await window.__CASCARON__.escuchar("grande", anotar);
  await fetch("/empezar");
  const emitido = await llamar("evento:emitir", { evento: "grande", carga: "é".repeat(75 << 20) });
  await ambos;
  await informar("evento", { emitido, llegados });
});
</script>"""


def limites_de_archivos(pid):
    with open(f"/proc/{pid}/limits", encoding="ascii") as archivo:
        for linea in archivo:
            if linea.startswith("Max open files"):
                blando, duro = linea.split()[3:5]
                return blando, duro
    return None


class PruebaRecursos(PruebaE2E):
    def test_una_direccion_de_megabytes_no_frena_las_llamadas(self):
        otro = arnes.ServidorHttps("https://127.0.0.1:0")
        self.addCleanup(otro.detener)
        otro.fijar("/marco", MARCO_DIRECCION)
        self.abrir_en_la_app(PAGINA_DIRECCION.replace(
            "__MARCO__", otro.origen + "/marco"))
        informe = self.informe("direccion", tiempo=240)

        version = json.dumps({"ok": True, "valor": "1.0.0"}, separators=(",", ":"))
        for medida in ("corta", "larga"):
            with self.subTest(medida=medida):
                self.assertEqual(informe[medida]["respuestas"], [version])
        self.assertEqual({r for m in informe["mientras"] for r in m["respuestas"]}, {version})
        self.assertEqual(informe["ataque"], ["Command version not allowed by ACL"])
        self.assertGreater(informe["largo"], 4 << 20)
        mientras = [m["mediana"] for m in informe["mientras"]]
        print(f"\nversion median: short address {informe['corta']['mediana']:.2f} ms, 4 MiB fragment "
              f"{informe['larga']['mediana']:.2f} ms; during a foreign frame's 1,000 refused calls, "
              f"median {statistics.median(mientras):.2f} ms, slowest batch {max(mientras):.2f} ms a call",
              file=sys.stderr)
        self.assertIsNone(self.cascaron.codigo)

    def test_cada_llamada_se_asienta_con_el_limite_comun_de_archivos(self):
        self.abrir_en_la_app(PAGINA_DESCRIPTORES, argv=["prlimit", "--nofile=1024:"])
        informe = self.informe("descriptores", tiempo=240)

        blando, duro = limites_de_archivos(self.cascaron.pid)
        self.assertEqual(blando, duro, "the shell raises its soft limit of open files to the hard one")
        self.assertFalse(informe["grande"]["ok"])
        self.assertTrue(informe["grande"]["error"].startswith("No se pudo leer el archivo: "), informe["grande"])
        self.assertEqual(informe["pequenas"], {json.dumps({"ok": True, "valor": "1.0.0"}, separators=(",", ":")): 10000})
        self.assertIsNone(self.cascaron.codigo)

    def test_un_evento_de_150_mb_no_multiplica_la_memoria(self):
        self.abrir_en_la_app(PAGINA_EVENTO)
        informe, muestra = self.informe_con_rss("evento", tiempo=240)
        crecimiento = muestra.crecimiento

        carga = 150 * 1024 * 1024
        print(f"\nevent of 150 MB: UI process RSS {muestra.antes / 1024:.0f} MiB before, grew by "
              f"{crecimiento / 1024:.0f} MiB at most ({crecimiento * 1024 / carga:.2f} times the payload)",
              file=sys.stderr)
        self.assertEqual(informe["emitido"], {"ok": True, "valor": None})
        self.assertEqual(informe["llegados"], [75 << 20, 75 << 20])
        self.assertLessEqual(crecimiento * 1024, 3 * carga)
        self.assertIsNone(self.cascaron.codigo)


if __name__ == "__main__":
    unittest.main()
