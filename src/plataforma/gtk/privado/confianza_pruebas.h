// A test build trusts only a test root of its own, compiled in; the web engine trusts the
// system's roots. So that the real binary can be tested end to end, a webview of a test build
// accepts from the start the certificate of the test's own servers (compiled in as well) for
// every host it names that it chains to the root for. Any other certificate that chains to the
// compiled-in roots and names its host is accepted once its main frame met it, and then for
// every other host the certificate names: the engine reports certificate errors of main-frame
// loads only, so until then a sub-resource of such a host fails as with any untrusted
// certificate. A build with the default roots connects nothing and changes nothing in the
// engine's trust. Main thread only.
#pragma once

#include <webkit2/webkit2.h>

namespace plataforma::gtk {

void confiar_en_raices_de_prueba(WebKitWebView* vista);

}  // namespace plataforma::gtk
