/*
 * Resolves build-time grants into a command table and checks page calls against it. resolver
 * expands each grant's permission and set identifiers into command names, makes the grant's
 * context entries and appends them under every named command. comprobar parses the caller's
 * address once, refuses when a denying entry matches and otherwise allows only when an allowing
 * entry does. An entry matches when both its context and one of its label globs fit.
 */
#include "plataforma/acl.h"

#include <optional>
#include <set>

#include "web/patron_url.h"

namespace plataforma::acl {

namespace {

// Command names in the order reached; a command named twice stays twice, and resolver then adds
// its entries twice.
struct Expansion {
  std::vector<std::string> permitidos;
  std::vector<std::string> denegados;
};

class Expansor {
 public:
  // Holds pointers into the given vectors, so it must not outlive them; for a repeated identifier
  // the later permission or set replaces the earlier.
  Expansor(const std::vector<Permiso>& permisos, const std::vector<Conjunto>& conjuntos) {
    for (const Permiso& p : permisos) permisos_[p.identificador] = &p;
    for (const Conjunto& c : conjuntos) conjuntos_[c.identificador] = &c;
  }

  // A set stands for its members, a permission for what it allows and denies, and anything
  // else for the command of that name.
  void expandir(const std::string& id, Expansion& salida, std::set<std::string>& en_curso) const {
    // Sets are looked up first, so an identifier that is both a set and a permission expands as
    // the set.
    if (auto c = conjuntos_.find(id); c != conjuntos_.end()) {
      if (!en_curso.insert(id).second) return;  // a set that contains itself adds nothing more
      for (const std::string& miembro : c->second->comandos) expandir(miembro, salida, en_curso);
      // Only the sets on the current path are kept, so a set reached along two different paths
      // expands both times and adds its commands twice.
      en_curso.erase(id);
      return;
    }
    if (auto p = permisos_.find(id); p != permisos_.end()) {
      salida.permitidos.insert(salida.permitidos.end(), p->second->permite.begin(), p->second->permite.end());
      salida.denegados.insert(salida.denegados.end(), p->second->deniega.begin(), p->second->deniega.end());
      return;
    }
    salida.permitidos.push_back(id);
  }

 private:
  std::map<std::string, const Permiso*, std::less<>> permisos_;
  std::map<std::string, const Conjunto*, std::less<>> conjuntos_;
};

std::vector<Entrada> entradas_de(const Concesion& c) {
  std::vector<Entrada> entradas;
  if (c.paginas_locales) entradas.push_back({true, "", c.etiquetas_ventana, c.etiquetas_webview, nullptr});
  for (const std::string& patron : c.patrones_remotos) {
    auto compilado = web::PatronUrl::compilar(patron);
    std::shared_ptr<const web::PatronUrl> p;
    // A pattern that fails to compile still yields an entry, with no compiled pattern.
    if (compilado) p = std::make_shared<const web::PatronUrl>(std::move(compilado.valor()));
    entradas.push_back({false, patron, c.etiquetas_ventana, c.etiquetas_webview, std::move(p)});
  }
  return entradas;
}

bool alguna_glob(const std::vector<std::string>& patrones, std::string_view texto) {
  for (const std::string& p : patrones) {
    if (coincide_glob(p, texto)) return true;
  }
  return false;
}

class Comprobacion {
 public:
  // Keeps a reference to the caller, which must outlive this object. An address that fails to
  // parse leaves direccion_ empty, so no remote entry matches.
  explicit Comprobacion(const Llamante& llamante) : llamante_(llamante) {
    if (!llamante.local) {
      auto url = web::Url::analizar(llamante.direccion);
      if (url) direccion_ = std::move(url.valor());
    }
  }

  bool alguna(const std::map<std::string, std::vector<Entrada>, std::less<>>& tabla, std::string_view comando) const {
    auto it = tabla.find(comando);
    if (it == tabla.end()) return false;
    for (const Entrada& e : it->second) {
      if (contexto(e) && etiquetas(e)) return true;
    }
    return false;
  }

 private:
  bool contexto(const Entrada& e) const {
    // A local entry fits only a local caller, and a remote entry only a remote one.
    if (e.local || llamante_.local) return e.local && llamante_.local;
    if (!direccion_) return false;
    if (e.patron_compilado) return e.patron_compilado->coincide(*direccion_);
    return coincide_patron(e.patron, *direccion_);
  }
  bool etiquetas(const Entrada& e) const {
    // Either label may fit; an entry with both glob lists empty matches no caller.
    return alguna_glob(e.ventanas, llamante_.ventana) || alguna_glob(e.webviews, llamante_.webview);
  }

  const Llamante& llamante_;
  std::optional<web::Url> direccion_;
};

// Matches one bracket class starting at `patron[i]` == '['. Moves `i` past it and answers
// whether `c` is in it; nullopt when the bracket is never closed (it is then a plain '[').
std::optional<bool> en_clase(std::string_view patron, std::size_t& i, char c) {
  // Example: for "[a-c]" and 'b', the range a..c holds 'b', j stops at the ']' at 4, i becomes 5
  // and the answer is true.
  std::size_t j = i + 1;
  bool negada = j < patron.size() && patron[j] == '!';
  if (negada) ++j;
  std::size_t inicio = j;
  bool dentro = false;
  // A ']' right after the opening is a member, not the end.
  while (j < patron.size() && (patron[j] != ']' || j == inicio)) {
    // A '-' just before ']' is literal: "[a-]" holds 'a' and '-'.
    if (j + 2 < patron.size() && patron[j + 1] == '-' && patron[j + 2] != ']') {
      if (patron[j] <= c && c <= patron[j + 2]) dentro = true;
      j += 3;
    } else {
      if (patron[j] == c) dentro = true;
      ++j;
    }
  }
  if (j >= patron.size()) return std::nullopt;
  i = j + 1;
  return dentro != negada;
}

}  // namespace

Tabla resolver(const std::vector<Concesion>& concesiones, const std::vector<Permiso>& permisos,
               const std::vector<Conjunto>& conjuntos) {
  Expansor expansor(permisos, conjuntos);
  Tabla tabla;
  for (const Concesion& c : concesiones) {
    Expansion expansion;
    std::set<std::string> en_curso;
    for (const std::string& id : c.permisos) expansor.expandir(id, expansion, en_curso);
    std::vector<Entrada> entradas = entradas_de(c);
    for (const std::string& comando : expansion.permitidos) {
      auto& lista = tabla.permitidos[comando];
      lista.insert(lista.end(), entradas.begin(), entradas.end());
    }
    for (const std::string& comando : expansion.denegados) {
      auto& lista = tabla.denegados[comando];
      lista.insert(lista.end(), entradas.begin(), entradas.end());
    }
  }
  return tabla;
}

bool comprobar(const Tabla& tabla, std::string_view comando, const Llamante& llamante) {
  Comprobacion comprobacion(llamante);
  // Denials are tested first, so a command denied by one grant is refused even where another grant
  // allows it.
  if (comprobacion.alguna(tabla.denegados, comando)) return false;
  return comprobacion.alguna(tabla.permitidos, comando);
}

bool coincide_patron(std::string_view patron, const web::Url& direccion) {
  auto compilado = web::PatronUrl::compilar(patron);
  return compilado && compilado.valor().coincide(direccion);
}

bool coincide_glob(std::string_view patron, std::string_view texto) {
  std::size_t p = 0, t = 0;
  // Where the last '*' stood and how much text it had taken, to retry with one more.
  std::optional<std::size_t> estrella;
  std::size_t tomado = 0;
  // Example: "a*c" against "abc": 'a' matches, '*' is recorded with tomado 1, 'c' fails on 'b', so
  // the star takes 'b' and 'c' matches at index 2.
  while (t < texto.size()) {
    if (p < patron.size()) {
      char c = patron[p];
      if (c == '*') {
        estrella = p++;
        tomado = t;
        continue;
      }
      if (c == '?') {
        ++p;
        ++t;
        continue;
      }
      std::size_t q = p;
      // An unclosed '[' compares as the literal character.
      std::optional<bool> clase = c == '[' ? en_clase(patron, q, texto[t]) : std::nullopt;
      if (clase ? *clase : c == texto[t]) {
        p = clase ? q : p + 1;
        ++t;
        continue;
      }
    }
    if (!estrella) return false;
    p = *estrella + 1;
    t = ++tomado;
  }
  while (p < patron.size() && patron[p] == '*') ++p;
  return p == patron.size();
}

std::string texto_rechazo(std::string_view comando) {
  return "Command " + std::string(comando) + " not allowed by ACL";
}

}  // namespace plataforma::acl
