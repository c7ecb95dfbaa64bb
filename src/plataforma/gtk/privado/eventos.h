// Events from the shell to its pages on WebKitGTK: a user message to the page, with the payload's
// JSON text in a sealed memory file, which the web process extension hands to the top-frame
// document's page API. Main thread only.
#pragma once

#include <string>

#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

namespace plataforma::gtk {

// An event's payload as JSON text in a memory file that nobody can change once it is made,
// written straight from the value: a payload of many megabytes costs this process no text of
// its own, and one file serves every webview it goes to. Text that is not UTF-8 comes out
// replaced. Without a file (`fd() < 0`), `error()` says why.
class CargaEvento {
 public:
  explicit CargaEvento(const nlohmann::json& carga);
  CargaEvento(const CargaEvento&) = delete;
  CargaEvento& operator=(const CargaEvento&) = delete;
  ~CargaEvento();

  int fd() const { return fd_; }
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

// Hands the event to the handlers that the top-frame document of `vista` registered for it. The
// page parses the payload's text; it is never run as code.
void entregar_evento(WebKitWebView* vista, const std::string& evento, const CargaEvento& carga);

}  // namespace plataforma::gtk
