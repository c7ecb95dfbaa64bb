// The shell's core page API: window.__CASCARON__ with invocar and escuchar. It runs in every
// top-frame document before the page's own scripts, so it takes the built-ins it relies on
// now, before page code can replace them, and keeps its listeners where page code cannot reach.
(function () {
  "use strict";
  // The shell's web process extension puts the command channel here before any script of the
  // document runs: it hands a call to the shell with the document's origin as the engine holds
  // it, and the arguments' text in a memory file, which a saved file's megabytes cross far
  // faster than a request body. It is taken now and removed, so no page code ever meets it.
  // Without it (the extension was not loaded) calls go over the scheme.
  var NOMBRE_CANAL = "__CASCARON_CANAL__";
  var canal = window[NOMBRE_CANAL];
  delete window[NOMBRE_CANAL];
  if (typeof canal !== "function") {
    canal = undefined;
  }
  if (Object.prototype.hasOwnProperty.call(window, "__CASCARON__")) {
    return;
  }

  var aplicar = Reflect.apply;
  var definir = Object.defineProperty;
  var congelar = Object.freeze;
  var crear = Object.create;
  var leerJson = JSON.parse;
  var escribirJson = JSON.stringify;
  var codificar = encodeURIComponent;
  var fetchNativo = window.fetch;
  var Promesa = Promise;
  var ErrorNativo = Error;
  var ErrorTipo = TypeError;
  var Texto = String;
  var demorar = window.setTimeout;
  var entoncesNativo = Promise.prototype.then;
  var respuestaOk = Object.getOwnPropertyDescriptor(Response.prototype, "ok").get;
  var leerCuerpo = Response.prototype.text;

  // Commands travel to a scheme of their own that no window shows; the engine adds the
  // caller's Origin to each POST, and that header alone decides what the call may do.
  var BASE_COMANDOS = "morvela-comando://cascaron";


  function entonces(promesa, alCumplir, alFallar) {
    return aplicar(entoncesNativo, promesa, [alCumplir, alFallar]);
  }

  function errorDe(texto) {
    return new ErrorNativo(typeof texto === "string" ? texto : Texto(texto));
  }

  // The answer's JSON text, whichever way it came: its value, or the error it rejects with.
  function asentar(comando, exito, texto) {
    var valor;
    try {
      valor = leerJson(texto);
    } catch (error) {
      throw errorDe(exito ? "invalid answer from command " + Texto(comando) : texto);
    }
    if (!exito) {
      throw errorDe(valor);
    }
    return valor;
  }

  function invocar(comando, argumentos) {
    var cuerpo;
    try {
      cuerpo = escribirJson(argumentos === undefined ? {} : argumentos);
    } catch (error) {
      return aplicar(Promesa.reject, Promesa, [error]);
    }
    var ruta = "/" + codificar(Texto(comando));
    if (canal !== undefined) {
      return new Promesa(function (resolver, rechazar) {
        aplicar(canal, undefined, [ruta, cuerpo, function (exito, texto) {
          try {
            resolver(asentar(comando, exito, texto));
          } catch (error) {
            rechazar(error);
          }
        }]);
      });
    }
    var peticion = aplicar(fetchNativo, window, [
      BASE_COMANDOS + ruta,
      { method: "POST", body: cuerpo, cache: "no-store", credentials: "omit" },
    ]);
    return entonces(
      peticion,
      function (respuesta) {
        var exito = aplicar(respuestaOk, respuesta, []);
        return entonces(aplicar(leerCuerpo, respuesta, []), function (texto) {
          return asentar(comando, exito, texto);
        });
      },
      function (error) {
        throw errorDe(error && error.message !== undefined ? error.message : error);
      },
    );
  }

  // Listeners by the id that the shell gave them. A null prototype keeps page code that adds to
  // Object.prototype out of the lookups.
  var oyentes = crear(null);

  function escuchar(evento, manejador) {
    if (typeof manejador !== "function") {
      return aplicar(Promesa.reject, Promesa, [new ErrorTipo("the handler must be a function")]);
    }
    var nombre = Texto(evento);
    // The handler is kept only once the shell has allowed this document to listen, so that a
    // refused page never sees an event.
    return entonces(invocar("evento:escuchar", { evento: nombre }), function (id) {
      var clave = Texto(id);
      oyentes[clave] = { evento: nombre, manejador: manejador };
      return function dejarDeEscuchar() {
        if (!(clave in oyentes)) {
          return aplicar(Promesa.resolve, Promesa, [undefined]);
        }
        delete oyentes[clave];
        return entonces(invocar("evento:dejar_de_escuchar", { evento: nombre, id: id }), function () {
          return undefined;
        });
      };
    });
  }

  // The shell delivers events through here, with the payload as JSON text. Page code can call
  // it too, but it only reaches handlers that the same document registered itself.
  function entregar(evento, cargaJson) {
    var claves = [];
    for (var clave in oyentes) {
      if (oyentes[clave].evento === evento) {
        claves[claves.length] = clave;
      }
    }
    for (var i = 0; i < claves.length; i++) {
      var oyente = oyentes[claves[i]];
      if (oyente === undefined) {
        continue;  // removed by a handler that ran before it
      }
      try {
        // Each handler gets its own copy, so one that changes the payload changes no other's.
        aplicar(oyente.manejador, undefined, [{ event: evento, id: +claves[i], payload: leerJson(cargaJson) }]);
      } catch (error) {
        // Report it as an uncaught error would be, without keeping the other handlers waiting.
        aplicar(demorar, window, [function () { throw error; }, 0]);
      }
    }
  }

  // The dialog facility's page API fills this slot in its own script, which runs next.
  var dialogo = {};

  var cascaron = {};
  definir(cascaron, "invocar", { value: congelar(invocar), enumerable: true });
  definir(cascaron, "escuchar", { value: congelar(escuchar), enumerable: true });
  definir(cascaron, "dialogo", { value: dialogo, enumerable: true });
  definir(cascaron, "__entregar", { value: congelar(entregar) });
  definir(window, "__CASCARON__", {
    value: congelar(cascaron),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
