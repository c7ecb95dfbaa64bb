// The web process's half of the window rules. A main-frame navigation whose address its window's
// rule does not plainly let stay is held as its request is about to leave, before anything of it
// reaches the network, and its address goes to the webview, where the rule decides it as it
// decides any other. Frames, and the requests a document makes for itself, go untouched: the
// rules are the main frame's alone.
//
// What a window's rule plainly lets stay comes from the UI process when the web process starts:
// a scheme and a host, each exactly, on any port or only on none, for each page by its id. A page
// the UI process named nothing for is held nowhere; its navigations are decided at their response,
// after their request.
#pragma once

#include <glib.h>
#include <webkit2/webkit-web-extension.h>

namespace plataforma::gtk::extension_web {

// `datos`: the module's initialisation data as the UI process set it, or null.
void iniciar_navegacion(WebKitWebExtension* extension, const GVariant* datos);

}  // namespace plataforma::gtk::extension_web
