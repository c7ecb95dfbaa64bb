// The command permission table: permissions, sets and grants as written at build time, the
// resolved table derived from them, and the check that every page call passes before it reaches
// a handler. Built once at start and read-only afterwards; safe to read from any thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "web/patron_url.h"
#include "web/url.h"

namespace plataforma::acl {

struct Permiso {
  std::string identificador;
  std::vector<std::string> permite;
  std::vector<std::string> deniega;
};

// A set named by a grant as a whole: its members are set, permission or command identifiers.
struct Conjunto {
  std::string identificador;
  std::vector<std::string> comandos;
};

struct Concesion {
  std::string identificador;
  bool paginas_locales = false;
  std::vector<std::string> patrones_remotos;  // URL patterns
  std::vector<std::string> etiquetas_ventana;  // globs
  std::vector<std::string> etiquetas_webview;  // globs
  std::vector<std::string> permisos;           // permission and set identifiers
};

struct Entrada {
  bool local = false;   // the context: local pages, or ...
  std::string patron;   // ... one remote URL pattern
  std::vector<std::string> ventanas;
  std::vector<std::string> webviews;
  // The pattern made once by resolver; empty when it is no valid pattern, which then matches
  // no address.
  std::shared_ptr<const web::PatronUrl> patron_compilado;
};

struct Tabla {
  std::map<std::string, std::vector<Entrada>, std::less<>> permitidos;
  std::map<std::string, std::vector<Entrada>, std::less<>> denegados;
};

// Grants in order; for each, its permissions with every set expanded into its members, and
// for each command one entry a context: local pages first, then the remote patterns as given.
Tabla resolver(const std::vector<Concesion>& concesiones, const std::vector<Permiso>& permisos,
               const std::vector<Conjunto>& conjuntos);

// Who calls: a local page, or a remote document by its full address; and the labels.
struct Llamante {
  bool local = false;
  std::string direccion;
  std::string ventana;
  std::string webview;
};

// True when an entry of the command matches the caller's context and labels and no denying
// entry does.
bool comprobar(const Tabla& tabla, std::string_view comando, const Llamante& llamante);

// URL Pattern matching, with the shell's rule for a pattern that leaves out the path, the
// query or the fragment. An invalid pattern matches nothing.
bool coincide_patron(std::string_view patron, const web::Url& direccion);
// "*" any run, "?" any one character, "[...]" and "[!...]" classes with ranges.
bool coincide_glob(std::string_view patron, std::string_view texto);

// "Command " + name + " not allowed by ACL"
std::string texto_rechazo(std::string_view comando);

}  // namespace plataforma::acl
