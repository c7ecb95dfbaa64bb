// The body of a command request, read whole and taken as the command's JSON arguments.
#include <sys/mman.h>

#include <libsoup/soup.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/json_argumentos.h"
#include "privado/transporte.h"

namespace plataforma::gtk::detalle {

namespace {

// A piece of a body being read. A large one is memory of its own: released, it goes back to the
// system at once instead of staying with the allocator, so that the pieces and the joined text
// are never both held whole. Small ones, all that an ordinary call needs, cost no system call.
class Trozo {
 public:
  explicit Trozo(std::size_t capacidad) : capacidad_(capacidad) {
    if (!propio()) {
      datos_ = new char[capacidad];
      return;
    }
    void* memoria = ::mmap(nullptr, capacidad, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memoria == MAP_FAILED) throw std::bad_alloc();
    datos_ = static_cast<char*>(memoria);
  }
  Trozo(Trozo&& otro) noexcept
      : largo(otro.largo), datos_(std::exchange(otro.datos_, nullptr)), capacidad_(otro.capacidad_) {}
  Trozo(const Trozo&) = delete;
  Trozo& operator=(const Trozo&) = delete;
  Trozo& operator=(Trozo&&) = delete;
  ~Trozo() { liberar(); }

  char* datos() { return datos_; }
  std::size_t capacidad() const { return capacidad_; }
  void liberar() {
    if (datos_ == nullptr) return;
    if (propio()) {
      ::munmap(datos_, capacidad_);
    } else {
      delete[] datos_;
    }
    datos_ = nullptr;
  }

  std::size_t largo = 0;  // bytes read into it

 private:
  static constexpr std::size_t PROPIO_DESDE = 1024 * 1024;
  bool propio() const { return capacidad_ >= PROPIO_DESDE; }

  char* datos_ = nullptr;
  std::size_t capacidad_;
};

constexpr std::string_view TIPO_CUERPO = "text/plain;charset=UTF-8";

}  // namespace

std::string argumento_invalido(const std::string& comando, const std::string& causa) {
  return "invalid args for command `" + comando + "`: " + causa;
}

// Reads the whole body. The engine hands it over from memory without announcing its length, so
// the pieces are gathered first and then joined into a text reserved to their total: the memory
// of a body of many megabytes (a file saved by the page) is written twice at most, never copied
// as it grows, and each piece is released as soon as it is joined. No piece asks for more than
// one byte past the cap, so a body that passes it costs no more memory than the cap allows.
Resultado<std::string> leer_cuerpo(GInputStream* cuerpo, const std::string& comando, std::size_t tope) {
  std::vector<Trozo> trozos;
  std::size_t total = 0;
  std::size_t paso = 16 * 1024;
  for (;;) {
    Trozo trozo(std::min(paso, tope - total + 1));
    while (trozo.largo < trozo.capacidad()) {
      g_autoptr(GError) error = nullptr;
      const gssize leidos =
          g_input_stream_read(cuerpo, trozo.datos() + trozo.largo, trozo.capacidad() - trozo.largo, nullptr, &error);
      if (leidos < 0) {
        return fallo(argumento_invalido(comando, std::string("the body could not be read: ") + error->message));
      }
      if (leidos == 0) break;
      trozo.largo += static_cast<std::size_t>(leidos);
    }
    const bool lleno = trozo.largo == trozo.capacidad();
    total += trozo.largo;
    if (total > tope) {
      return fallo(argumento_invalido(comando, "the body is larger than " + std::to_string(tope) + " bytes"));
    }
    trozos.push_back(std::move(trozo));
    if (!lleno) break;
    paso = std::min<std::size_t>(paso * 2, 1024 * 1024);
  }
  std::string texto;
  texto.reserve(total);
  for (Trozo& trozo : trozos) {
    texto.append(trozo.datos(), trozo.largo);
    trozo.liberar();
  }
  return texto;
}

Resultado<nlohmann::json> leer_argumentos(WebKitURISchemeRequest* peticion, const std::string& comando) {
  // The engine's accessor for the body fails hard, in this process, on a body that holds a Blob
  // (new Blob(...), a file in a FormData), and no header says for sure what a body holds: a
  // page may set any of them. The page API sends its arguments as a string, whose type fetch()
  // writes as "text/plain;charset=UTF-8", letter case included; a Blob's own type is always in
  // lower case. So a body is read only under exactly that type; a request without a type is a
  // call without arguments, its body never touched; any other type is refused unread.
  SoupMessageHeaders* cabeceras = webkit_uri_scheme_request_get_http_headers(peticion);
  const char* tipo = cabeceras != nullptr ? soup_message_headers_get_one(cabeceras, "Content-Type") : nullptr;
  if (tipo == nullptr) return nlohmann::json::object();
  if (std::string_view(tipo) != TIPO_CUERPO) {
    return fallo(argumento_invalido(comando, "the body must be JSON text sent as a string"));
  }
  g_autoptr(GInputStream) cuerpo = webkit_uri_scheme_request_get_http_body(peticion);
  std::string texto;
  if (cuerpo != nullptr) {
    auto leido = leer_cuerpo(cuerpo, comando, TOPE_CUERPO);
    if (!leido) return fallo(leido.error());
    texto = std::move(leido).valor();
  }
  return argumentos_de_texto(std::move(texto), comando);
}

Resultado<nlohmann::json> argumentos_de_texto(std::string texto, const std::string& comando) {
  // A call without a body is a call without arguments.
  if (texto.empty()) {
    return nlohmann::json::object();
  }
  auto argumentos = analizar_json_argumentos(std::move(texto));
  if (!argumentos) return fallo(argumento_invalido(comando, argumentos.error()));
  return std::move(argumentos).valor();
}

}  // namespace plataforma::gtk::detalle
