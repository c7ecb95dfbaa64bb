// The one guard at every place where our code is entered from outside it: a thread's or a
// task's start, a callback run on the main thread, a GLib or WebKit signal. An exception must
// not cross into C code, which cannot unwind, nor end a thread, which ends the process: there it
// becomes one line of the support log, and the process goes on. Any thread.
#pragma once

#include <exception>
#include <string_view>
#include <utility>

namespace base {

// Where those lines go: the shell hands over its support log at start. Until then, and in
// programs that set none, a line goes to standard error with the log's prefix. Set once, before
// any thread but the main one runs.
using EscritorFallos = void (*)(std::string_view linea);
void fijar_escritor_fallos(EscritorFallos escritor);

namespace detalle {
// `donde` + " failed: " + the exception's text, through the writer. Never throws.
void informar_fallo(std::string_view donde, const char* causa) noexcept;
}  // namespace detalle

// Runs `f` and answers true, or, when an exception of any type leaves it, writes its line and
// answers false. A caller with something to settle (a request, a decision) settles it then.
template <class F>
bool resguardar(std::string_view donde, F&& f) noexcept {
  try {
    std::forward<F>(f)();
    return true;
  } catch (const std::exception& error) {
    detalle::informar_fallo(donde, error.what());
  } catch (...) {
    detalle::informar_fallo(donde, "an exception that is no std::exception");
  }
  return false;
}

}  // namespace base
