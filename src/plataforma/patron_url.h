// A URL pattern after the URL Pattern Standard, made from a pattern text such as
// "https://host/*", with one rule of the shell's: a text that leaves out the path (or gives it
// empty or "/") matches any path, and one that leaves out the query or the fragment (or gives
// it empty) matches any query or fragment. Immutable once made; safe to share across threads.
#pragma once

#include <array>
#include <regex>
#include <string_view>

#include "plataforma/resultado.h"
#include "plataforma/url.h"

namespace plataforma::acl {

class PatronUrl {
 public:
  // Fails for a text that is no well-formed pattern (or uses expressions that the regular
  // expression engine here does not know).
  static Resultado<PatronUrl> compilar(std::string_view texto);

  bool coincide(const Url& url) const;

 private:
  // protocol, username, password, hostname, port, pathname, search, hash
  std::array<std::regex, 8> componentes_;
};

}  // namespace plataforma::acl
