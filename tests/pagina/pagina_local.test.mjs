// The local page's forms, states and retry timer, against a stub shell that answers on cue.
import { describe, test, afterEach } from "node:test";
import assert from "node:assert/strict";
import { entornoDeNavegador, abrirPagina, sinCascaron, ESTADOS } from "./apoyo.mjs";

const PROBAR = { comando: "probar_conexion", argumentos: {} };
const entrar = (url) => ({ comando: "ir_a_app", argumentos: { url } });

describe("página local", () => {
  const entorno = entornoDeNavegador();
  let local;

  afterEach(async () => {
    const errores = local?.errores ?? [];
    await local?.cerrar();
    local = undefined;
    assert.deepEqual(errores.map(String), [], "la página no debe lanzar errores");
  });

  test("el documento: estructura, textos, y nada más que la página y su logo", async () => {
    local = await abrirPagina(entorno);
    const documento = await local.pagina.evaluate(() => {
      const logo = document.querySelector("main > img");
      const texto = (selector) => document.querySelector(selector).textContent;
      return {
        idioma: document.documentElement.lang,
        juego: document.characterSet,
        vista: document.querySelector('meta[name="viewport"]').content,
        titulo: document.title,
        hijos: [...document.querySelector("main").children].map((e) => e.tagName + (e.id ? "#" + e.id : "")),
        logo: { src: logo.getAttribute("src"), alt: logo.alt, ancho: logo.width },
        cargado: logo.complete && [logo.naturalWidth, logo.naturalHeight],
        clasesSinConexion: document.getElementById("sinconexion").className,
        conectando: [...document.getElementById("conectando").children].map((e) => e.className || e.textContent),
        // The button's own text is the script's from the first probe on; the states check it.
        sinConexion: [...document.getElementById("sinconexion").children].map((e) =>
          e.tagName + (e.id ? "#" + e.id : "") + (e.tagName === "BUTTON" ? "" : ":" + e.textContent)),
        tipoBoton: document.getElementById("reintentar").type,
        claseEstado: document.getElementById("estado").className,
        explicacion: texto("#sinconexion p"),
      };
    });
    assert.deepEqual(documento, {
      idioma: "es",
      juego: "UTF-8",
      vista: "width=device-width, initial-scale=1",
      titulo: "Morvela Lite",
      hijos: ["IMG", "DIV#conectando", "DIV#sinconexion"],
      logo: { src: "logo-oscuro.png", alt: "Morvela Lite", ancho: 220 },
      cargado: [602, 500],
      clasesSinConexion: "oculto",
      conectando: ["spinner", "Conectando con Morvela Lite…"],
      sinConexion: ["H1:Sin conexión", `P:${documento.explicacion}`, "BUTTON#reintentar", "DIV#estado:"],
      tipoBoton: "button",
      claseEstado: "estado",
      explicacion:
        "Morvela Lite necesita internet para funcionar: no guarda información en esta computadora. " +
        "Revisa tu red y vuelve a intentar.",
    });
    assert.deepEqual(local.pedidos, ["/index.html", "/logo-oscuro.png"]);
  });

  // What the style does for the user, rather than its values, which the end-to-end tests see
  // painted: the status line keeps its height while empty, so the button neither rises nor
  // sinks when the line fills (its width follows its own text).
  test("el botón no sube ni baja cuando la línea de estado se llena", async () => {
    local = await abrirPagina(entorno, { consulta: "?modo=sinconexion" });
    await local.esperarEstado(ESTADOS.comprobando);
    const altura = async () => {
      const { y, height } = await local.pagina.locator("#reintentar").boundingBox();
      return { y, height };
    };
    const vacia = await altura();
    await local.responder(0, false);
    await local.esperarEstado(ESTADOS.sinConexion);
    assert.deepEqual(await altura(), vacia);
  });

  test("Conectando: un true entra con url nula y deja la forma como estaba", async () => {
    local = await abrirPagina(entorno);
    assert.deepEqual(await local.esperarLlamadas(1), [PROBAR]);
    await local.esperarEstado(ESTADOS.conectando);

    await local.responder(0, true);
    assert.deepEqual(await local.esperarLlamadas(2), [PROBAR, entrar(null)]);
    await local.responder(1, null);
    await local.avanzar(60_000);
    assert.equal((await local.llamadas()).length, 2, "tras un true el temporizador no vuelve a probar");
    await local.esperarEstado(ESTADOS.conectando);
  });

  test("Conectando → Sin conexión → Comprobando, por el temporizador y por el botón", async () => {
    local = await abrirPagina(entorno);
    await local.esperarEstado(ESTADOS.conectando);
    await local.responder(0, false);
    await local.esperarEstado({ ...ESTADOS.sinConexion, estado: "Última comprobación: 10:30:00" });

    await local.avanzar(9_999);
    assert.equal((await local.llamadas()).length, 1, "ningún tick antes de 10 s");
    await local.avanzar(1);
    assert.deepEqual(await local.esperarLlamadas(2), [PROBAR, PROBAR]);
    await local.esperarEstado(ESTADOS.comprobando);
    await local.responder(1, false);
    await local.esperarEstado({ ...ESTADOS.sinConexion, estado: "Última comprobación: 10:30:10" });

    await local.pagina.click("#reintentar");
    await local.esperarLlamadas(3);
    await local.esperarEstado(ESTADOS.comprobando);
    // A real click on the disabled button must not start another probe.
    const caja = await local.pagina.locator("#reintentar").boundingBox();
    await local.pagina.mouse.click(caja.x + caja.width / 2, caja.y + caja.height / 2);
    assert.equal((await local.llamadas()).length, 3);

    await local.responder(2, true);
    assert.deepEqual((await local.esperarLlamadas(4))[3], entrar(null));
    await local.esperarEstado(ESTADOS.comprobando);
  });

  test("un rechazo de probar_conexion cuenta como false", async () => {
    local = await abrirPagina(entorno, { consulta: "?modo=sinconexion" });
    await local.esperarEstado(ESTADOS.comprobando);
    await local.rechazar(0, "Command probar_conexion not allowed by ACL");
    await local.esperarEstado(ESTADOS.sinConexion);
    await local.avanzar(10_000);
    await local.esperarLlamadas(2);
  });

  test("Fallo al abrir: el temporizador queda parado y sólo el botón reintenta", async () => {
    const volver = "https://app.ejemplo.invalid/panel";
    local = await abrirPagina(entorno, { consulta: `?modo=sinconexion&volver=${encodeURIComponent(volver)}` });
    await local.responder(0, true);
    assert.deepEqual((await local.esperarLlamadas(2))[1], entrar(volver));
    await local.rechazar(1, "navigation failed: texto del cascarón");
    await local.esperarEstado(ESTADOS.falloApertura);

    await local.avanzar(60_000);
    assert.equal((await local.llamadas()).length, 2, "sin temporizador tras un true");

    await local.pagina.click("#reintentar");
    assert.deepEqual((await local.esperarLlamadas(3))[2], PROBAR);
    await local.esperarEstado(ESTADOS.comprobando);
    await local.responder(2, false);
    await local.esperarEstado(ESTADOS.sinConexion);
    await local.avanzar(60_000);
    assert.equal((await local.llamadas()).length, 3, "un false después tampoco lo vuelve a arrancar");
  });

  test("un tick con una prueba pendiente empieza otra", async () => {
    local = await abrirPagina(entorno, { consulta: "?modo=sinconexion" });
    await local.esperarEstado(ESTADOS.comprobando);
    await local.avanzar(10_000);
    await local.avanzar(10_000);
    assert.deepEqual(await local.esperarLlamadas(3), [PROBAR, PROBAR, PROBAR]);

    await local.responder(0, false);
    await local.esperarEstado(ESTADOS.sinConexion);
    await local.responder(2, true);
    assert.deepEqual((await local.esperarLlamadas(4))[3], entrar(null));
    await local.avanzar(60_000);
    assert.equal((await local.llamadas()).length, 4, "el true de la tercera prueba para el temporizador");
  });

  for (const [nombre, cascaron] of Object.entries(sinCascaron)) {
    test(`Sin cascarón (${nombre}): el mismo estado al abrir, en cada tick y en cada clic`, async () => {
      local = await abrirPagina(entorno, { cascaron });
      await local.esperarEstado(ESTADOS.sinCascaron);
      await local.avanzar(10_000);
      await local.esperarEstado(ESTADOS.sinCascaron);
      await local.pagina.click("#reintentar");
      await local.esperarEstado(ESTADOS.sinCascaron);
      assert.deepEqual(local.pedidos, ["/index.html", "/logo-oscuro.png"]);
    });
  }
});
