// The body of a call that came over the command channel, read where it lies.
#include "privado/canal_cuerpo.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <algorithm>

#include "base/json_argumentos.h"
#include "plataforma/facilidades.h"
#include "plataforma/llamadas.h"
#include "privado/protocolo_canal.h"

namespace plataforma::gtk::detalle {

namespace {

constexpr std::size_t MAPEADO_DESDE = std::size_t{64} << 10;

std::string ilegible(const std::string& comando, const std::string& causa) {
  return llamadas::argumento_invalido(comando, "the body could not be read: " + causa);
}

// The layer's own facilities, which may hand a value on as it is (an event's payload).
bool es_de_la_capa(const std::string& comando) {
  namespace f = facilidades;
  return comando == f::DIALOGO_MENSAJE || std::find(f::EVENTOS.begin(), f::EVENTOS.end(), comando) != f::EVENTOS.end();
}

}  // namespace

CuerpoSellado::~CuerpoSellado() {
  if (mapeado_) ::munmap(const_cast<char*>(datos_), largo_);
}

base::Resultado<std::shared_ptr<const CuerpoSellado>> leer_cuerpo_sellado(int fd, const std::string& comando,
                                                                          std::size_t tope) {
  struct stat estado {};
  if (::fstat(fd, &estado) != 0) return base::fallo(ilegible(comando, std::strerror(errno)));
  const int sellos = ::fcntl(fd, F_GET_SEALS);
  if (!S_ISREG(estado.st_mode) || sellos < 0 || (sellos & protocolo_canal::SELLOS) != protocolo_canal::SELLOS) {
    return base::fallo(ilegible(comando, "it is not a sealed memory file"));
  }
  const auto largo = static_cast<std::size_t>(estado.st_size);
  if (largo > tope) {
    return base::fallo(
        llamadas::argumento_invalido(comando, "the body is larger than " + std::to_string(tope) + " bytes"));
  }
  if (largo >= MAPEADO_DESDE) {
    // The whole text is read at once, so its pages are mapped in one call rather than one fault
    // each.
    void* mapa = ::mmap(nullptr, largo, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (mapa == MAP_FAILED) return base::fallo(ilegible(comando, std::strerror(errno)));
    return std::make_shared<const CuerpoSellado>(static_cast<const char*>(mapa), largo);
  }
  std::string texto(largo, '\0');
  std::size_t leido = 0;
  while (leido < largo) {
    const ssize_t parte = ::pread(fd, texto.data() + leido, largo - leido, static_cast<off_t>(leido));
    if (parte < 0 && errno == EINTR) continue;
    if (parte < 0) return base::fallo(ilegible(comando, std::strerror(errno)));
    if (parte == 0) return base::fallo(ilegible(comando, "it ended early"));
    leido += static_cast<std::size_t>(parte);
  }
  return std::make_shared<const CuerpoSellado>(std::move(texto));
}

base::Resultado<nlohmann::json> argumentos_sellados(const CuerpoSellado& cuerpo, const std::string& comando) {
  // A call without a body is a call without arguments.
  if (cuerpo.texto().empty()) return nlohmann::json::object();
  auto argumentos = base::analizar_json_en_sitio(cuerpo.texto());
  if (!argumentos) return base::fallo(llamadas::argumento_invalido(comando, argumentos.error()));
  if (es_de_la_capa(comando)) base::poner_textos_en_sitio(argumentos.valor());
  return std::move(argumentos).valor();
}

}  // namespace plataforma::gtk::detalle
