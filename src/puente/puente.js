// Bridge between the web application and the shell. It runs at the start of every document of
// the main frame, before the page's own scripts, and acts only on the web application's origin:
// there it defines MorvelaWindows, reroutes window.open, keeps dropped files from replacing the
// page and watches /health so that the shell can show its no-connection page.
(function () {
  "use strict";

  // Both texts are set when the shell embeds the script; the origin is written exactly as the
  // build configures it, port included, so the same host on another port stays outside.
  var APP_ORIGEN = "__ORIGEN_APP_CASCARON__";
  var VERSION = "__VERSION_CASCARON__";

  var cascaron = window.__CASCARON__;
  if (!cascaron || typeof cascaron.invocar !== "function" || window.location.origin !== APP_ORIGEN) {
    return;
  }

  // The built-ins this script relies on, taken now: page code that runs later may replace the
  // globals and prototypes, but not what the bridge does with them.
  var aplicar = Reflect.apply;
  var definir = Object.defineProperty;
  var congelar = Object.freeze;
  var descriptor = Object.getOwnPropertyDescriptor;
  var Promesa = Promise;
  var entoncesNativo = Promise.prototype.then;
  var ErrorNativo = Error;
  var Texto = String;
  var UrlNativa = URL;
  var hrefDeUrl = descriptor(URL.prototype, "href").get;
  var origenDeUrl = descriptor(URL.prototype, "origin").get;
  var LectorNativo = FileReader;
  var leerComoDatos = FileReader.prototype.readAsDataURL;
  var resultadoDeLector = descriptor(FileReader.prototype, "result").get;
  var buscarEnTexto = String.prototype.indexOf;
  var cortarTexto = String.prototype.slice;
  var fetchNativo = window.fetch;
  var respuestaOk = descriptor(Response.prototype, "ok").get;
  var repetir = window.setInterval;
  var escucharEvento = EventTarget.prototype.addEventListener;
  var cancelarEvento = Event.prototype.preventDefault;
  var ubicacion = window.location;
  var asignarUbicacion = ubicacion.assign;
  var invocarNativo = cascaron.invocar;
  var escucharNativo = cascaron.escuchar;

  function entonces(promesa, alCumplir, alFallar) {
    return aplicar(entoncesNativo, promesa, [alCumplir, alFallar]);
  }

  function invocar(comando, argumentos) {
    return aplicar(invocarNativo, cascaron, [comando, argumentos]);
  }

  function registrar(mensaje) {
    try {
      entonces(invocar("registrar", { mensaje: mensaje }), undefined, function () {});
    } catch (error) {
      // The support log is optional: a page must never notice that a line was lost.
    }
  }

  registrar("puente listo en " + ubicacion.pathname);

  var MENSAJE_BLOB_ILEGIBLE = "No se pudo leer el archivo generado.";

  function blobABase64(blob) {
    return new Promesa(function (resolver, rechazar) {
      function fallar() {
        rechazar(new ErrorNativo(MENSAJE_BLOB_ILEGIBLE));
      }
      try {
        var lector = new LectorNativo();
        aplicar(escucharEvento, lector, ["load", function () {
          var datos = aplicar(resultadoDeLector, lector, []);
          resolver(aplicar(cortarTexto, datos, [aplicar(buscarEnTexto, datos, [","]) + 1]));
        }]);
        aplicar(escucharEvento, lector, ["error", fallar]);
        aplicar(leerComoDatos, lector, [blob]);
      } catch (error) {
        // Something that is no blob at all cannot be read either.
        fallar();
      }
    });
  }

  var MorvelaWindows = {
    plataforma: "windows",
    version: VERSION,
    guardarArchivo: function (nombre, blob) {
      return entonces(blobABase64(blob), function (base64) {
        return invocar("guardar_archivo", { nombre: nombre, base64: base64 });
      });
    },
    notificar: function (titulo, mensaje, url) {
      return invocar("notificar", { titulo: titulo, mensaje: mensaje, url: url ? url : null });
    },
    onNavegar: function (cb) {
      return aplicar(escucharNativo, cascaron, ["morvela:navegar", function (evento) {
        cb(evento.payload);
      }]);
    },
    buscarActualizacion: function () {
      return invocar("buscar_actualizacion", {});
    },
    abrirExterno: function (url) {
      return invocar("abrir_externo", { url: Texto(url) });
    },
  };
  definir(window, "MorvelaWindows", {
    value: congelar(MorvelaWindows),
    writable: false,
    configurable: false,
    enumerable: false,
  });

  // Addresses of the web application stay in this window; everything else goes to the shell,
  // which hands what it accepts to the system's default handler. No window is ever opened.
  window.open = function (url) {
    var destino;
    try {
      // As the built-in does: a missing address is the empty one, and the empty one is
      // about:blank rather than this very page.
      var texto = url === undefined ? "" : Texto(url);
      destino = texto === "" ? new UrlNativa("about:blank") : new UrlNativa(texto, ubicacion.href);
    } catch (error) {
      return null;
    }
    var href = aplicar(hrefDeUrl, destino, []);
    if (aplicar(origenDeUrl, destino, []) === APP_ORIGEN) {
      aplicar(asignarUbicacion, ubicacion, [href]);
    } else {
      entonces(invocar("abrir_externo", { url: href }), undefined, function () {});
    }
    return null;
  };

  // A file dropped outside the application's own drop zones would replace the page. Only the
  // default action is cancelled, so those zones still receive both events.
  function cancelar(evento) {
    aplicar(cancelarEvento, evento, []);
  }
  aplicar(escucharEvento, window, ["dragover", cancelar]);
  aplicar(escucharEvento, window, ["drop", cancelar]);

  // The health watch. The application keeps nothing for working offline, so once its server
  // stops answering the shell is asked to show the no-connection page, which brings the user
  // back here when the network returns.
  var fallos = 0;
  var avisado = false;

  function textoDeError(error) {
    if (error !== null && (typeof error === "object" || typeof error === "function") &&
        error.message !== undefined) {
      return Texto(error.message);
    }
    return Texto(error);
  }

  function fallo() {
    fallos += 1;
    registrar("sin respuesta de /health (" + fallos + ")");
    if (fallos >= 2) {
      avisado = true;
      entonces(invocar("sin_conexion", { volver: ubicacion.href }), undefined, function (error) {
        avisado = false;
        registrar("sin_conexion falló: " + textoDeError(error));
      });
    }
  }

  function sondear() {
    if (avisado) {
      return;
    }
    // The origin is written out so that a <base> element of the page cannot send the poll
    // elsewhere; "no-store" keeps every cache out of it.
    var peticion = aplicar(fetchNativo, window, [APP_ORIGEN + "/health", { method: "GET", cache: "no-store" }]);
    entonces(peticion, function (respuesta) {
      if (aplicar(respuestaOk, respuesta, [])) {
        fallos = 0;
      } else {
        fallo();
      }
    }, fallo);
  }

  aplicar(repetir, window, [sondear, 20000]);
  aplicar(escucharEvento, window, ["offline", function () {
    fallos = fallos > 1 ? fallos : 1;
    sondear();
  }]);
  aplicar(escucharEvento, window, ["online", function () {
    fallos = 0;
  }]);
})();
