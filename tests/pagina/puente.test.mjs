// The bridge script in Chromium: where it acts, MorvelaWindows and its calls, window.open, the
// drop guard and the /health watch under the fake clock. The script is the very text the shell
// embeds, with its origin set to a loopback server of the test's own; a second server on another
// port, and the same port under another host name, stand for the origins it must leave alone.
import { describe, test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { readFileSync } from "node:fs";
import { mkdtemp, writeFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { lanzarChromium, esperar, INSTANTE } from "./apoyo.mjs";

const raiz = process.env.MORVELA_RAIZ ?? fileURLToPath(new URL("../..", import.meta.url));
const FUENTE = readFileSync(join(raiz, "src", "puente", "puente.js"), "utf8");
const MARCA_VERSION = "__VERSION_CASCARON__";
const MARCA_ORIGEN = "__ORIGEN_APP_CASCARON__";

// A version that is no release's, so that a script which wrote its own version in place of the
// marker would show it.
const VERSION_DADA = "9.8.7-prueba";

function guionPara(origen) {
  return FUENTE.replaceAll(MARCA_VERSION, VERSION_DADA).replaceAll(MARCA_ORIGEN, origen);
}

const PAGINA = `<!doctype html><html><head><meta charset="utf-8"><title>aplicación</title></head>
<body><input type="file" id="archivo"><div id="zona">zona</div></body></html>`;

// /health answers from the queue that the test fills: a status, "cortar" (a network error, made
// by the browser's request interception: a server that drops the connection only gets the request
// retried) or "retener" (no answer until the test lets it go). An empty queue answers 200. Every
// other path is the same small page.
const salud = { cola: [], retenidas: [], cabeceras: [] };

function atender(pedido, respuesta) {
  if (new URL(pedido.url, "http://x").pathname !== "/health") {
    respuesta.writeHead(200, { "Content-Type": "text/html; charset=utf-8" }).end(PAGINA);
    return;
  }
  salud.cabeceras.push(pedido.headers);
  const siguiente = salud.cola.length ? salud.cola.shift() : 200;
  if (siguiente === "retener") {
    salud.retenidas.push(respuesta);
  } else {
    respuesta.writeHead(siguiente, { "Content-Type": "text/plain" }).end("salud");
  }
}

async function servir() {
  const servidor = createServer(atender);
  await new Promise((listo) => servidor.listen(0, "127.0.0.1", listo));
  return {
    puerto: servidor.address().port,
    cerrar: () => new Promise((listo) => {
      servidor.close(listo);
      servidor.closeAllConnections();
    }),
  };
}

// Installed before the bridge, as the platform's own page-wide script is. It records every
// command (a JSON copy, so a missing key and a null stay apart) with its pending promise, every
// listener, and every fetch with the moment it settled; `rechazar` names commands it refuses at once.
function cascaronDePrueba({ forma, rechazar }) {
  const llamadas = [];
  const pendientes = [];
  const oyentes = [];
  const sondeos = [];
  window.__pruebas = { llamadas, pendientes, oyentes, sondeos };
  const fetchReal = window.fetch;
  window.fetch = function (entrada, opciones) {
    const promesa = fetchReal.call(this, entrada, opciones);
    const sondeo = { url: String(entrada), opciones: JSON.parse(JSON.stringify(opciones ?? null)), hecho: false };
    sondeos.push(sondeo);
    const hecho = () => { sondeo.hecho = true; };
    promesa.then(hecho, hecho);
    return promesa;
  };
  if (forma === "sin objeto") return;
  if (forma === "sin invocar") {
    window.__CASCARON__ = { escuchar() {} };
    return;
  }
  window.__CASCARON__ = {
    invocar(comando, argumentos) {
      llamadas.push({ comando, argumentos: JSON.parse(JSON.stringify(argumentos)) });
      if (rechazar.includes(comando)) return Promise.reject(new Error("rechazado por la prueba"));
      return new Promise((resolver, rechazo) => pendientes.push({ comando, resolver, rechazar: rechazo }));
    },
    escuchar(evento, manejador) {
      oyentes.push({ evento, manejador });
      return Promise.resolve(function dejarDeEscuchar() {});
    },
  };
}

// Only the /health tests use the server's queue, and they run one at a time; the others may run
// side by side, each in a context of its own.
class Pagina {
  constructor(contexto, pagina, errores) {
    this.contexto = contexto;
    this.pagina = pagina;
    this.errores = errores;
  }

  cerrar() {
    return this.contexto.close();
  }

  evaluar(funcion, argumento) {
    return this.pagina.evaluate(funcion, argumento);
  }

  async llamadas(comando) {
    const todas = await this.evaluar(() => window.__pruebas.llamadas);
    return comando ? todas.filter((l) => l.comando === comando).map((l) => l.argumentos) : todas;
  }

  // The messages of the registrar calls that start with `prefijo`.
  async registros(prefijo = "") {
    return (await this.llamadas("registrar")).map((a) => a.mensaje).filter((m) => m.startsWith(prefijo));
  }

  esperarLlamadas(comando, cuantas) {
    return esperar(() => this.llamadas(comando), (l) => l.length === cuantas, `${cuantas} llamadas a ${comando}`);
  }

  // Settles the oldest pending call to `comando` that is still pending.
  acabar(comando, modo, valor) {
    return this.evaluar(([c, m, v]) => {
      const indice = window.__pruebas.pendientes.findIndex((p) => p.comando === c);
      const [pendiente] = window.__pruebas.pendientes.splice(indice, 1);
      if (m === "resolver") pendiente.resolver(v);
      else pendiente.rechazar(m === "error" ? new Error(v) : v);
    }, [comando, modo, valor]);
  }

  sondeos() {
    return this.evaluar(() => window.__pruebas.sondeos.filter((s) => s.url.endsWith("/health")));
  }

  // Waits until `cuantos` health polls have settled, their outcome handled by the bridge too.
  esperarSondeos(cuantos) {
    return esperar(() => this.sondeos(), (s) => s.length === cuantos && s.every((x) => x.hecho),
                   `${cuantos} sondeos terminados`);
  }

  avanzar(milisegundos) {
    return this.contexto.clock.runFor(milisegundos);
  }
}

describe("guion puente", () => {
  let navegador;
  let app;
  let otro;
  let origen;

  before(async () => {
    [app, otro, navegador] = await Promise.all([servir(), servir(), lanzarChromium()]);
    origen = `http://127.0.0.1:${app.puerto}`;
  });
  after(async () => {
    await navegador?.close();
    await Promise.all([app?.cerrar(), otro?.cerrar()]);
  });

  async function abrir(direccion, { forma = "completo", rechazar = [] } = {}) {
    salud.cola = [];
    salud.retenidas = [];
    salud.cabeceras = [];
    const contexto = await navegador.newContext();
    await contexto.clock.install({ time: INSTANTE.getTime() - 1000 });
    await contexto.clock.pauseAt(INSTANTE);
    await contexto.addInitScript(cascaronDePrueba, { forma, rechazar });
    await contexto.addInitScript({ content: guionPara(origen) });
    await contexto.route("**/health", (ruta) => {
      if (salud.cola[0] !== "cortar") return ruta.continue();
      salud.cola.shift();
      return ruta.abort("connectionreset");
    });
    const pagina = await contexto.newPage();
    const errores = [];
    pagina.on("pageerror", (error) => errores.push(String(error)));
    await pagina.goto(direccion.startsWith("/") ? origen + direccion : direccion);
    return new Pagina(contexto, pagina, errores);
  }

  async function con(direccion, opciones, cuerpo) {
    const pagina = await abrir(direccion, opciones);
    try {
      await cuerpo(pagina);
    } finally {
      await pagina.cerrar();
    }
  }

  describe("dónde actúa", { concurrency: 4 }, () => {
    const ajenos = [
      { nombre: "otro puerto del mismo host", direccion: () => `http://127.0.0.1:${otro.puerto}/` },
      { nombre: "otro nombre del mismo puerto", direccion: () => `http://localhost:${app.puerto}/` },
      { nombre: "sin objeto de la plataforma", direccion: () => "/", forma: "sin objeto" },
      { nombre: "objeto sin función de comandos", direccion: () => "/", forma: "sin invocar" },
    ];
    for (const caso of ajenos) {
      test(`no hace nada: ${caso.nombre}`, () => con(caso.direccion(), { forma: caso.forma }, async (p) => {
        await p.avanzar(40_000);
        const visto = await p.evaluar(() => ({
          definido: "MorvelaWindows" in window,
          open: window.open.toString().includes("[native code]"),
        }));
        assert.deepEqual(visto, { definido: false, open: true });
        assert.deepEqual(await p.llamadas(), []);
        assert.deepEqual(await p.sondeos(), []);
        assert.deepEqual(p.errores, []);
      }));
    }

    test("en la aplicación anota la ruta sin consulta ni fragmento", () =>
      con("/pedidos/7?filtro=a#fila", {}, async (p) => {
        assert.deepEqual(await p.llamadas(), [{ comando: "registrar", argumentos: { mensaje: "puente listo en /pedidos/7" } }]);
      }));

    test("los fallos de registrar y abrir_externo no llegan a la página", () =>
      con("/", { rechazar: ["registrar", "abrir_externo"] }, async (p) => {
        await p.evaluar(() => window.open("https://otro.invalid/"));
        await p.esperarLlamadas("abrir_externo", 1);
        // Rejections nobody handles are reported in the order they happen: once the page's own
        // unhandled one is, any of the bridge's would have been too.
        await p.evaluar(() => { Promise.reject(new Error("centinela")); });
        await esperar(() => p.errores, (e) => e.length > 0, "el rechazo centinela");
        assert.deepEqual(p.errores, ["Error: centinela"]);
      }));
  });

  test("MorvelaWindows no se puede cambiar ni se enumera", () => con("/", {}, async (p) => {
    const visto = await p.evaluar(() => {
      const intentos = [];
      const intentar = (nombre, accion) => {
        try {
          accion();
          intentos.push(`${nombre}: sin error`);
        } catch (error) {
          intentos.push(`${nombre}: ${error.name}`);
        }
      };
      const original = window.MorvelaWindows;
      intentar("asignar", () => { "use strict"; window.MorvelaWindows = {}; });
      intentar("borrar", () => { "use strict"; delete window.MorvelaWindows; });
      intentar("redefinir", () => Object.defineProperty(window, "MorvelaWindows", { value: {} }));
      intentar("cambiar un miembro", () => { "use strict"; original.version = "2.0.0"; });
      intentar("añadir un miembro", () => { "use strict"; original.otro = 1; });
      const { value, ...descriptor } = Object.getOwnPropertyDescriptor(window, "MorvelaWindows");
      return {
        intentos,
        mismo: window.MorvelaWindows === original && value === original,
        descriptor,
        congelado: Object.isFrozen(original),
        miembros: Object.keys(original),
        tipos: Object.values(original).map((v) => typeof v),
        plataforma: original.plataforma,
        version: original.version,
        enumerado: Object.keys(window).includes("MorvelaWindows"),
      };
    });
    assert.deepEqual(visto, {
      intentos: ["asignar: TypeError", "borrar: TypeError", "redefinir: TypeError",
                 "cambiar un miembro: TypeError", "añadir un miembro: TypeError"],
      mismo: true,
      descriptor: { writable: false, enumerable: false, configurable: false },
      congelado: true,
      miembros: ["plataforma", "version", "guardarArchivo", "notificar", "onNavegar", "buscarActualizacion",
                 "abrirExterno"],
      tipos: ["string", "string", "function", "function", "function", "function", "function"],
      plataforma: "windows",
      version: VERSION_DADA,
      enumerado: false,
    });
  }));

  describe("llamadas de MorvelaWindows", { concurrency: 4 }, () => {
    // `llamar` runs in the page; the command it reaches is answered with `respuesta`, and the
    // member's promise must settle with what the command answered.
    const casos = [
      {
        nombre: "notificar con url",
        llamar: () => MorvelaWindows.notificar("Hola", "Mensaje", "/pedidos/7"),
        comando: "notificar",
        argumentos: { titulo: "Hola", mensaje: "Mensaje", url: "/pedidos/7" },
      },
      {
        nombre: "notificar con url vacía",
        llamar: () => MorvelaWindows.notificar("Hola", "Mensaje", ""),
        comando: "notificar",
        argumentos: { titulo: "Hola", mensaje: "Mensaje", url: null },
      },
      {
        nombre: "notificar sin url",
        llamar: () => MorvelaWindows.notificar("Hola", "Mensaje"),
        comando: "notificar",
        argumentos: { titulo: "Hola", mensaje: "Mensaje", url: null },
      },
      {
        nombre: "abrirExterno con un objeto URL",
        llamar: () => MorvelaWindows.abrirExterno(new URL("https://ejemplo.invalid/a b?c=1")),
        comando: "abrir_externo",
        argumentos: { url: "https://ejemplo.invalid/a%20b?c=1" },
      },
      {
        nombre: "buscarActualizacion",
        llamar: () => MorvelaWindows.buscarActualizacion(),
        comando: "buscar_actualizacion",
        argumentos: {},
        respuesta: { version: "1.1.0", url: "https://d.invalid/s.exe", sha256: "0".repeat(64), bytes: 3,
                     notas: "", publicada: "" },
      },
      {
        nombre: "guardarArchivo con un blob",
        llamar: () => MorvelaWindows.guardarArchivo("informe ñ.txt", new Blob(["hola ñ\n"], { type: "text/plain" })),
        comando: "guardar_archivo",
        argumentos: { nombre: "informe ñ.txt", base64: Buffer.from("hola ñ\n").toString("base64") },
        respuesta: "/home/ana/Descargas/informe ñ.txt",
      },
      {
        nombre: "guardarArchivo con un blob vacío",
        llamar: () => MorvelaWindows.guardarArchivo("vacío", new Blob([])),
        comando: "guardar_archivo",
        argumentos: { nombre: "vacío", base64: "" },
        respuesta: "/home/ana/Descargas/vacío",
      },
    ];
    for (const caso of casos) {
      test(caso.nombre, () => con("/", {}, async (p) => {
        await p.evaluar((codigo) => { window.__resultado = (0, eval)(`(${codigo})`)(); }, caso.llamar.toString());
        assert.deepEqual(await p.esperarLlamadas(caso.comando, 1), [caso.argumentos]);
        const respuesta = caso.respuesta ?? null;
        await p.acabar(caso.comando, "resolver", respuesta);
        assert.deepEqual(await p.evaluar(() => window.__resultado), respuesta);
      }));
    }

    test("guardarArchivo rechaza con el texto del cascarón", () => con("/", {}, async (p) => {
      const resultado = p.evaluar(() => MorvelaWindows.guardarArchivo("a", new Blob(["x"])).catch((e) => e.message));
      await p.esperarLlamadas("guardar_archivo", 1);
      await p.acabar("guardar_archivo", "error", "No se pudo guardar en Descargas: sin sitio (os error 28)");
      assert.equal(await resultado, "No se pudo guardar en Descargas: sin sitio (os error 28)");
    }));

    test("guardarArchivo de algo que no se puede leer no llama al cascarón", () => con("/", {}, async (p) => {
      // A real read error: the file behind a chosen File is gone by the time it is read.
      const carpeta = await mkdtemp(join(tmpdir(), "morvela-puente-"));
      try {
        const ruta = join(carpeta, "elegido.txt");
        await writeFile(ruta, "contenido");
        await p.pagina.setInputFiles("#archivo", ruta);
        await rm(ruta);
        const mensajes = await p.evaluar(() => Promise.all(
          [document.getElementById("archivo").files[0], "no es un blob", undefined].map((blob) =>
            MorvelaWindows.guardarArchivo("a.txt", blob).then(() => "resuelto", (e) => e.message))));
        assert.deepEqual(mensajes, Array(3).fill("No se pudo leer el archivo generado."));
        assert.deepEqual(await p.llamadas("guardar_archivo"), []);
      } finally {
        await rm(carpeta, { recursive: true, force: true });
      }
    }));

    test("onNavegar entrega la dirección de cada aviso a cada oyente", () => con("/", {}, async (p) => {
      const visto = await p.evaluar(async () => {
        const recibidas = [];
        const dejar = await MorvelaWindows.onNavegar((url) => recibidas.push(["a", url]));
        await MorvelaWindows.onNavegar((url) => recibidas.push(["b", url]));
        const oyentes = window.__pruebas.oyentes;
        for (const oyente of oyentes) oyente.manejador({ event: oyente.evento, id: 1, payload: "/pedidos/7" });
        return { recibidas, eventos: oyentes.map((o) => o.evento), dejar: typeof dejar };
      });
      assert.deepEqual(visto, {
        recibidas: [["a", "/pedidos/7"], ["b", "/pedidos/7"]],
        eventos: ["morvela:navegar", "morvela:navegar"],
        dejar: "function",
      });
    }));
  });

  describe("window.open", { concurrency: 4 }, () => {
    // navega: the path the window goes to (a new history entry); externo: what abrir_externo gets.
    const casos = [
      { nombre: "ruta relativa", url: "otra?x=1#f", navega: "/seccion/otra?x=1#f" },
      { nombre: "dirección completa de la aplicación", url: () => `${origen}/propia`, navega: "/propia" },
      { nombre: "destino y opciones se ignoran", url: "/propia", extra: ["_blank", "popup"], navega: "/propia" },
      { nombre: "otro origen", url: "https://otro.invalid/a b", externo: "https://otro.invalid/a%20b" },
      { nombre: "otro puerto", url: () => `http://127.0.0.1:${otro.puerto}/x`, externo: () => `http://127.0.0.1:${otro.puerto}/x` },
      { nombre: "mailto", url: "mailto:ana@ejemplo.invalid?subject=Hola", externo: "mailto:ana@ejemplo.invalid?subject=Hola" },
      { nombre: "sin dirección", externo: "about:blank" },
      { nombre: "dirección que no se resuelve", url: "http://[::1", nada: true },
    ];
    const valor = (x) => (typeof x === "function" ? x() : x);
    for (const caso of casos) {
      test(caso.nombre, () => con("/seccion/inicio", {}, async (p) => {
        const argumentos = "url" in caso ? [valor(caso.url), ...(caso.extra ?? [])] : [];
        const antes = await p.evaluar(() => history.length);
        // The navigation API tells of every navigation as the page starts it.
        await p.evaluar(() => {
          window.__navegaciones = [];
          navigation.addEventListener("navigate", (e) => window.__navegaciones.push(e.destination.url));
        });
        const devuelto = await p.evaluar((a) => window.open(...a), argumentos);
        assert.equal(devuelto, null);
        if (caso.navega) {
          await p.pagina.waitForURL(origen + caso.navega);
          assert.equal(await p.evaluar(() => history.length), antes + 1);
          assert.deepEqual(await p.llamadas("abrir_externo"), []);
          return;
        }
        if (caso.externo) assert.deepEqual(await p.esperarLlamadas("abrir_externo", 1), [{ url: valor(caso.externo) }]);
        assert.deepEqual(await p.evaluar(() => window.__navegaciones), []);
        assert.equal(await p.evaluar(() => location.pathname), "/seccion/inicio");
        if (caso.nada) assert.deepEqual(await p.llamadas("abrir_externo"), []);
      }));
    }
  });

  test("el arrastre y la suelta se cancelan y siguen llegando a la página", () => con("/", {}, async (p) => {
    const visto = await p.evaluar(() => {
      const vistos = [];
      const zona = document.getElementById("zona");
      for (const tipo of ["dragover", "drop"]) {
        zona.addEventListener(tipo, (e) => vistos.push(`zona ${e.type}`));
        window.addEventListener(tipo, (e) => vistos.push(`ventana ${e.type} ${e.defaultPrevented}`));
      }
      const noCancelado = ["dragover", "drop"].map((tipo) =>
        zona.dispatchEvent(new DragEvent(tipo, { bubbles: true, cancelable: true })));
      return { vistos, noCancelado };
    });
    assert.deepEqual(visto, {
      vistos: ["zona dragover", "ventana dragover true", "zona drop", "ventana drop true"],
      noCancelado: [false, false],
    });
  }));

  describe("vigilancia de /health", () => {
    const DIRECCION = "/panel?a=1&b=%C3%B1#fila";

    test("el primer sondeo llega a los 20 s y cada 20 s otro, sin caché", () => con(DIRECCION, {}, async (p) => {
      await p.avanzar(19_999);
      assert.deepEqual(await p.sondeos(), []);
      await p.avanzar(1);
      await p.esperarSondeos(1);
      await p.avanzar(20_000);
      const sondeos = await p.esperarSondeos(2);
      assert.deepEqual(sondeos.map((s) => [s.url, s.opciones]),
                       Array(2).fill([`${origen}/health`, { method: "GET", cache: "no-store" }]));
      // What the "no-store" mode puts on the wire, and nothing of the bridge's own.
      assert.deepEqual(salud.cabeceras.map((c) => [c["cache-control"], c.pragma]), Array(2).fill(["no-cache", "no-cache"]));
      assert.deepEqual(await p.llamadas("sin_conexion"), []);
    }));

    // Each step: a poll after 20 s answered with `sondeo`, or a network event (an "offline"
    // polls at once, answered with `sondeo`). avisos: the sin_conexion calls at the end.
    const casos = [
      { nombre: "dos fallos de red seguidos", pasos: [{ sondeo: "cortar" }, { sondeo: "cortar" }], cuentas: [1, 2], avisos: 1 },
      { nombre: "503 cuenta como fallo", pasos: [{ sondeo: 503 }, { sondeo: 503 }], cuentas: [1, 2], avisos: 1 },
      {
        nombre: "un sondeo bueno reinicia la cuenta",
        pasos: [{ sondeo: 503 }, { sondeo: 204 }, { sondeo: 503 }, { sondeo: 299 }, { sondeo: 300 }],
        cuentas: [1, 1, 1],
        avisos: 0,
      },
      { nombre: "tras offline basta un fallo", pasos: [{ evento: "offline", sondeo: 503 }], cuentas: [2], avisos: 1 },
      {
        nombre: "offline con respuesta buena no avisa",
        pasos: [{ evento: "offline", sondeo: 200 }, { sondeo: 503 }],
        cuentas: [1],
        avisos: 0,
      },
      {
        nombre: "online reinicia sin sondear",
        pasos: [{ sondeo: 503 }, { evento: "online" }, { sondeo: 503 }],
        cuentas: [1, 1],
        avisos: 0,
      },
    ];
    for (const caso of casos) {
      test(caso.nombre, () => con(DIRECCION, {}, async (p) => {
        let sondeos = 0;
        for (const paso of caso.pasos) {
          if ("sondeo" in paso) salud.cola.push(paso.sondeo);
          if (paso.evento) await p.evaluar((tipo) => window.dispatchEvent(new Event(tipo)), paso.evento);
          else await p.avanzar(20_000);
          if ("sondeo" in paso) sondeos += 1;
          await p.esperarSondeos(sondeos);
        }
        assert.deepEqual(await p.registros("sin respuesta"), caso.cuentas.map((n) => `sin respuesta de /health (${n})`));
        assert.deepEqual(await p.llamadas("sin_conexion"), Array(caso.avisos).fill({ volver: origen + DIRECCION }));
        if (caso.avisos) {
          // While the switch is under way, the timer polls no more.
          await p.avanzar(40_000);
          assert.equal((await p.sondeos()).length, sondeos);
        }
      }));
    }

    test("un sin_conexion rechazado se anota y el siguiente fallo lo vuelve a pedir", () => con("/", {}, async (p) => {
      salud.cola.push(503, 503, 503, 503);
      for (const n of [1, 2]) {
        await p.avanzar(20_000);
        await p.esperarSondeos(n);
      }
      await p.acabar("sin_conexion", "error", "no se pudo navegar");
      await p.avanzar(20_000);
      await p.esperarSondeos(3);
      await p.esperarLlamadas("sin_conexion", 2);
      // An error that is a bare text is logged as it is.
      await p.acabar("sin_conexion", "texto", "sin ventana");
      await p.avanzar(20_000);
      await p.esperarSondeos(4);
      await p.esperarLlamadas("sin_conexion", 3);
      assert.deepEqual(await p.registros("sin"), [
        "sin respuesta de /health (1)",
        "sin respuesta de /health (2)",
        "sin_conexion falló: no se pudo navegar",
        "sin respuesta de /health (3)",
        "sin_conexion falló: sin ventana",
        "sin respuesta de /health (4)",
      ]);
    }));

    test("un sondeo colgado no cuenta hasta que termina y el reloj sigue sondeando", () => con("/", {}, async (p) => {
      salud.cola.push("retener", 503);
      await p.avanzar(20_000);
      await esperar(() => p.sondeos(), (s) => s.length === 1, "el primer sondeo");
      await esperar(async () => salud.retenidas.length, (n) => n === 1, "el sondeo retenido");
      await p.avanzar(20_000);
      await esperar(() => p.sondeos(), (s) => s.length === 2 && s[1].hecho, "el segundo sondeo");
      assert.deepEqual(await p.registros("sin respuesta"), ["sin respuesta de /health (1)"]);
      salud.retenidas[0].writeHead(500).end();
      await p.esperarSondeos(2);
      assert.deepEqual(await p.registros("sin respuesta"), ["sin respuesta de /health (1)", "sin respuesta de /health (2)"]);
      assert.equal((await p.llamadas("sin_conexion")).length, 1);
    }));
  });
});
