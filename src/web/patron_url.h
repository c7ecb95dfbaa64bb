// A URL pattern after the URL Pattern Standard, made from a pattern text such as
// "https://host/*", with one rule of the shell's: a text that leaves out the path (or gives it
// empty or "/") matches any path, and one that leaves out the query or the fragment (or gives
// it empty) matches any query or fragment. Immutable once made; safe to share across threads.
//
// Each component's expression runs on RE2, which answers in time linear in the text and without
// recursion: an address comes from a page and may be as long as the engine holds one.
#pragma once

#include <array>
#include <memory>
#include <string_view>

#include "base/resultado.h"
#include "web/url.h"

namespace re2 {
class RE2;
}

namespace web {

class PatronUrl {
 public:
  // Fails for a text that is no well-formed pattern, or whose own expressions use what a
  // linear-time engine cannot have (look-around, back-references).
  static base::Resultado<PatronUrl> compilar(std::string_view texto);

  bool coincide(const Url& url) const;

 private:
  // protocol, username, password, hostname, port, pathname, search, hash
  std::array<std::shared_ptr<const re2::RE2>, 8> componentes_;
};

}  // namespace web
