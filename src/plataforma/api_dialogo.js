// The dialog facility's page API. It runs right after the core page API and fills the slot that
// the core left for it; where the core object is missing it does nothing.
(function () {
  "use strict";
  var cascaron = window.__CASCARON__;
  if (typeof cascaron !== "object" || cascaron === null) {
    return;
  }
  var dialogo = cascaron.dialogo;
  if (typeof dialogo !== "object" || dialogo === null || Object.isFrozen(dialogo)) {
    return;
  }
  var invocar = cascaron.invocar;
  var Texto = String;

  // Shows an information dialog with one button; the promise settles when the user closes it.
  function mensaje(texto, titulo) {
    return invocar("dialogo:mensaje", {
      mensaje: Texto(texto),
      titulo: titulo === undefined || titulo === null ? null : Texto(titulo),
    });
  }

  Object.defineProperty(dialogo, "mensaje", { value: Object.freeze(mensaje), enumerable: true });
  Object.freeze(dialogo);
})();
