// Shared ground of the page tests: the ui/ folder served on loopback, Debian's Chromium driven
// through Playwright, and a stub of the shell's page-wide object that records every command and
// answers only when the test says so. One browser per test file; one context per test.
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { join, extname, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { setTimeout as dormir } from "node:timers/promises";
import { before, after } from "node:test";
import { chromium } from "playwright-core";

// import.meta.dirname is newer than the Node that Debian 12 ships.
const raiz = process.env.MORVELA_RAIZ ?? fileURLToPath(new URL("../..", import.meta.url));
const carpetaUi = join(raiz, "ui");

const tipos = { ".html": "text/html; charset=utf-8", ".png": "image/png" };

async function servirUi() {
  const servidor = createServer(async (pedido, respuesta) => {
    try {
      const ruta = new URL(pedido.url, "http://x").pathname;
      const archivo = normalize(join(carpetaUi, decodeURIComponent(ruta)));
      if (!archivo.startsWith(carpetaUi + "/") || !(extname(archivo) in tipos)) {
        respuesta.writeHead(404).end();
        return;
      }
      const cuerpo = await readFile(archivo);
      respuesta.writeHead(200, { "Content-Type": tipos[extname(archivo)] }).end(cuerpo);
    } catch {
      respuesta.writeHead(404).end();
    }
  });
  await new Promise((listo) => servidor.listen(0, "127.0.0.1", listo));
  const { port } = servidor.address();
  return {
    origen: `http://127.0.0.1:${port}`,
    cerrar: () => new Promise((listo) => {
      servidor.close(listo);
      servidor.closeAllConnections();
    }),
  };
}

// Playwright gives every launch a fresh profile folder of its own and removes it on close.
function lanzarChromium() {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

// Registers the hooks of the enclosing suite that start and stop the server and the browser;
// the returned object holds both while the suite's tests run.
export function entornoDeNavegador() {
  const entorno = {};
  before(async () => {
    entorno.servidor = await servirUi();
    entorno.navegador = await lanzarChromium();
  });
  after(async () => {
    await entorno.navegador?.close();
    await entorno.servidor?.cerrar();
  });
  return entorno;
}

// Installed before the page's own script runs. Each call is kept with a copy of its arguments
// (JSON, so that a missing key and a null stay distinguishable) and its pending promise.
function cascaronRegistrador() {
  const llamadas = [];
  const pendientes = [];
  window.__pruebas = { llamadas, pendientes };
  window.__CASCARON__ = {
    invocar(comando, argumentos) {
      return new Promise((resolver, rechazar) => {
        llamadas.push({ comando, argumentos: JSON.parse(JSON.stringify(argumentos)) });
        pendientes.push({ resolver, rechazar });
      });
    },
  };
}

// The forms of the platform object a page may meet outside the shell.
export const sinCascaron = {
  "sin objeto": () => {},
  "objeto sin invocar": () => { window.__CASCARON__ = {}; },
  "invocar que no es función": () => { window.__CASCARON__ = { invocar: "probar_conexion" }; },
};

// The fake clock stands still at a fixed instant (10:30:00 in Madrid), so that only the test
// moves time and the status line's time of day is known.
export const INSTANTE = new Date("2024-05-01T08:30:00Z");

export async function abrirPagina({ navegador, servidor }, { consulta = "", cascaron = cascaronRegistrador } = {}) {
  const contexto = await navegador.newContext({ locale: "es-ES", timezoneId: "Europe/Madrid" });
  await contexto.clock.install({ time: INSTANTE.getTime() - 1000 });
  await contexto.clock.pauseAt(INSTANTE);
  await contexto.addInitScript(cascaron);
  const pagina = await contexto.newPage();
  const errores = [];
  const pedidos = [];
  pagina.on("pageerror", (error) => errores.push(error));
  pagina.on("request", (pedido) => pedidos.push(new URL(pedido.url()).pathname));
  await pagina.goto(`${servidor.origen}/index.html${consulta}`);
  return new PaginaLocal(contexto, pagina, errores, pedidos);
}

// errores holds the page's uncaught script errors; pedidos the path of every request it made.
export class PaginaLocal {
  constructor(contexto, pagina, errores, pedidos) {
    this.contexto = contexto;
    this.pagina = pagina;
    this.errores = errores;
    this.pedidos = pedidos;
  }

  cerrar() {
    return this.contexto.close();
  }

  llamadas() {
    return this.pagina.evaluate(() => window.__pruebas.llamadas);
  }

  async esperarLlamadas(cuantas) {
    return esperar(() => this.llamadas(), (l) => l.length === cuantas, `${cuantas} llamadas`);
  }

  responder(indice, valor) {
    return this.pagina.evaluate(([i, v]) => window.__pruebas.pendientes[i].resolver(v), [indice, valor]);
  }

  rechazar(indice, texto) {
    return this.pagina.evaluate(([i, t]) => window.__pruebas.pendientes[i].rechazar(new Error(t)), [indice, texto]);
  }

  avanzar(milisegundos) {
    return this.contexto.clock.runFor(milisegundos);
  }

  // What the user sees, read through computed styles so that a class that no rule hides
  // would show up as two forms at once.
  estado() {
    return this.pagina.evaluate(() => {
      const visible = (id) => getComputedStyle(document.getElementById(id)).display !== "none";
      const formas = ["conectando", "sinconexion"].filter(visible);
      const boton = document.getElementById("reintentar");
      return {
        forma: formas.join("+") || "ninguna",
        boton: boton.textContent,
        deshabilitado: boton.disabled,
        estado: document.getElementById("estado").textContent,
      };
    });
  }

  esperarEstado(esperado) {
    const coincide = (e) => Object.entries(esperado).every(([clave, valor]) =>
      valor instanceof RegExp ? valor.test(e[clave]) : e[clave] === valor);
    return esperar(() => this.estado(), coincide, describir(esperado));
  }
}

function describir(esperado) {
  return JSON.stringify(esperado, (_, v) => (v instanceof RegExp ? String(v) : v));
}

// Polled from Node's real timers: the page's own timers are fake and stand still. One generous
// deadline: on a loaded machine what the test waits for comes late, never early.
async function esperar(leer, cumple, descripcion, plazo = 60_000) {
  const fin = Date.now() + plazo;
  let ultimo;
  for (;;) {
    ultimo = await leer();
    if (cumple(ultimo)) return ultimo;
    if (Date.now() > fin) {
      throw new Error(`se esperaba ${descripcion}; se vio ${JSON.stringify(ultimo)}`);
    }
    await dormir(20);
  }
}

// The states the page can show, as the user sees them.
export const ESTADOS = {
  conectando: { forma: "conectando" },
  comprobando: { forma: "sinconexion", boton: "Conectando…", deshabilitado: true, estado: "" },
  sinConexion: {
    forma: "sinconexion",
    boton: "Reintentar",
    deshabilitado: false,
    estado: /^Última comprobación: \d{1,2}:\d{2}:\d{2}$/,
  },
  falloApertura: {
    forma: "sinconexion",
    boton: "Reintentar",
    deshabilitado: false,
    estado: "No se pudo abrir la aplicación.",
  },
  sinCascaron: {
    forma: "sinconexion",
    boton: "Reintentar",
    deshabilitado: false,
    estado: "El cascarón no está disponible.",
  },
};

// For the bridge script's tests, which serve pages of their own: the same browser and the same
// polling from Node's real timers.
export { lanzarChromium, esperar };
