// How the local page reads its query: which form it opens in and what it hands to ir_a_app.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { entornoDeNavegador, abrirPagina, ESTADOS } from "./apoyo.mjs";

// The page passes the address on unread; the shell is what checks it.
const APP = "https://app.ejemplo.invalid/panel?a=1&b=2#x";

// forma: the form the page opens in; url: what ir_a_app receives after a probe answers true.
const casos = [
  { nombre: "sin consulta", consulta: "", forma: "conectando", url: null },
  { nombre: "modo sinconexion sin volver", consulta: "?modo=sinconexion", forma: "sinconexion", url: null },
  { nombre: "modo en otras letras", consulta: "?modo=SinConexion", forma: "conectando", url: null },
  { nombre: "modo con un espacio de más", consulta: "?modo=sinconexion%20", forma: "conectando", url: null },
  { nombre: "modo vacío", consulta: "?modo=", forma: "conectando", url: null },
  { nombre: "el primer modo cuenta", consulta: "?modo=sinconexion&modo=otro", forma: "sinconexion", url: null },
  { nombre: "un modo posterior no cuenta", consulta: "?modo=otro&modo=sinconexion", forma: "conectando", url: null },
  { nombre: "modo codificado", consulta: "?%6Dodo=sin%63onexion", forma: "sinconexion", url: null },
  { nombre: "volver sin modo", consulta: `?volver=${encodeURIComponent(APP)}`, forma: "conectando", url: APP },
  {
    nombre: "volver con modo",
    consulta: `?modo=sinconexion&volver=${encodeURIComponent(APP)}`,
    forma: "sinconexion",
    url: APP,
  },
  { nombre: "volver vacío", consulta: "?modo=sinconexion&volver=", forma: "sinconexion", url: "" },
  { nombre: "volver sin signo igual", consulta: "?volver", forma: "conectando", url: "" },
  {
    nombre: "el primer volver cuenta",
    consulta: "?volver=https%3A%2F%2Fa.example%2F&volver=https%3A%2F%2Fb.example%2F",
    forma: "conectando",
    url: "https://a.example/",
  },
  { nombre: "volver ajeno pasa sin cambios", consulta: "?volver=javascript%3Aalert(1)", forma: "conectando", url: "javascript:alert(1)" },
  { nombre: "volver con más y %2B", consulta: "?volver=a+b%2Bc", forma: "conectando", url: "a b+c" },
];

// Each case has a context of its own, so they can run side by side.
describe("consulta de la página local", { concurrency: 4 }, () => {
  const entorno = entornoDeNavegador();

  for (const caso of casos) {
    test(caso.nombre, async () => {
      const local = await abrirPagina(entorno, { consulta: caso.consulta });
      try {
        await local.esperarEstado(caso.forma === "conectando" ? ESTADOS.conectando : ESTADOS.comprobando);
        await local.responder(0, true);
        const llamadas = await local.esperarLlamadas(2);
        assert.deepEqual(llamadas[1], { comando: "ir_a_app", argumentos: { url: caso.url } });
        assert.deepEqual(local.errores.map(String), []);
      } finally {
        await local.cerrar();
      }
    });
  }
});
