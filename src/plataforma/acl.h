// The command permission table: permissions, sets and grants as written at build time, the
// resolved table derived from them, and the check that every page call passes before it reaches
// a handler. Built once at start and read-only afterwards; safe to read from any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "plataforma/url.h"

namespace plataforma::acl {

struct Permiso {
  std::string identificador;
  std::vector<std::string> permite;
  std::vector<std::string> deniega;
};

// A set named by a grant as a whole: its members are permission or command identifiers.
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
};

struct Tabla {
  std::map<std::string, std::vector<Entrada>, std::less<>> permitidos;
  std::map<std::string, std::vector<Entrada>, std::less<>> denegados;
};

Tabla resolver(const std::vector<Concesion>& concesiones, const std::vector<Permiso>& permisos,
               const std::vector<Conjunto>& conjuntos);

// Who calls: a local page, or a remote document by its full address; and the labels.
struct Llamante {
  bool local = false;
  std::string direccion;
  std::string ventana;
  std::string webview;
};

bool comprobar(const Tabla& tabla, std::string_view comando, const Llamante& llamante);

// URL Pattern matching, with the shell's rule for a pattern that leaves out the path, the
// query or the fragment.
bool coincide_patron(std::string_view patron, const Url& direccion);
bool coincide_glob(std::string_view patron, std::string_view texto);

// "Command " + name + " not allowed by ACL"
std::string texto_rechazo(std::string_view comando);

}  // namespace plataforma::acl
