// The arguments' text of one call as a sealed memory file: the web process's half of the
// command channel's body. The web process's main thread only, as every script call.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <string>

namespace plataforma::gtk::extension_web {

// A memory file that holds `cuerpo` as UTF-8 and that nobody can write, grow or shrink any more;
// the descriptor is the caller's. -1 with `error` set when it cannot be made.
int archivo_sellado(JSStringRef cuerpo, std::string& error);

}  // namespace plataforma::gtk::extension_web
