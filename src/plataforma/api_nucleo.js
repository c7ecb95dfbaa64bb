// The shell's core page API: window.__CASCARON__ with invocar and escuchar. It runs in every
// document of every frame before the page's own scripts, so it takes the built-ins it relies on
// now, before page code can replace them, and keeps its listeners where page code cannot reach.
(function () {
  "use strict";
  // The shell's web process extension puts the command channel here before any script of the
  // document runs: it hands a call to the shell with the document's origin as the engine holds
  // it, which alone decides what the call may do, and the arguments' text in a memory file. It
  // is taken now and removed, so no page code ever meets it. Without it (the extension was not
  // loaded) no call can reach the shell, and each says so.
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
  var esCongelado = Object.isFrozen;
  var Promesa = Promise;
  var ErrorNativo = Error;
  var ErrorTipo = TypeError;
  var Texto = String;
  var demorar = window.setTimeout;
  var entoncesNativo = Promise.prototype.then;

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
    if (canal === undefined) {
      return aplicar(Promesa.reject, Promesa, [errorDe("the shell's command channel is not available here")]);
    }
    var ruta = "/" + codificar(Texto(comando));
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

  // A parsed payload made read-only all the way down, so that every handler can be given the
  // same one and none of them can change what the next one sees.
  function congelarTodo(valor) {
    var pendientes = [valor];
    while (pendientes.length > 0) {
      var actual = pendientes[pendientes.length - 1];
      pendientes.length = pendientes.length - 1;
      if (actual === null || typeof actual !== "object" || esCongelado(actual)) {
        continue;
      }
      congelar(actual);
      for (var clave in actual) {
        pendientes[pendientes.length] = actual[clave];
      }
    }
    return valor;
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
    if (claves.length === 0) {
      return;
    }
    // Parsed once for all the handlers: a payload of many megabytes is not copied for each.
    var carga = congelarTodo(leerJson(cargaJson));
    for (var i = 0; i < claves.length; i++) {
      var oyente = oyentes[claves[i]];
      if (oyente === undefined) {
        continue;  // removed by a handler that ran before it
      }
      try {
        aplicar(oyente.manejador, undefined, [{ event: evento, id: +claves[i], payload: carga }]);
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
