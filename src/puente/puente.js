// Bridge between the web application and the shell.
(function () {
  "use strict";
  var version = "__VERSION_CASCARON__";
  void version;
})();
