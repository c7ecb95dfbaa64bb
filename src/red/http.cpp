#include "red/http.h"

#include <curl/curl.h>

#include <memory>
#include <string_view>

#include "red/http_proxy.h"
#include "red/http_textos.h"
#include "red/http_transferencia.h"

namespace red {

namespace {

constexpr int MAXIMO_REDIRECCIONES = 10;

bool libreria_lista() {
  // curl_global_init is not safe to race with itself; a function-local static runs it once.
  static const CURLcode inicio = curl_global_init(CURL_GLOBAL_DEFAULT);
  return inicio == CURLE_OK;
}

struct DestinoUrl {
  std::string url;  // normalised, without a fragment (it is never sent)
  std::string esquema;
};

struct UrlCurl {
  CURLU* h = curl_url();
  ~UrlCurl() { curl_url_cleanup(h); }
  std::string parte(CURLUPart parte) const {
    char* texto = nullptr;
    if (curl_url_get(h, parte, &texto, 0) != CURLUE_OK || texto == nullptr) return {};
    std::string copia = texto;
    curl_free(texto);
    return copia;
  }
};

// An absolute http or https URL, or `texto` resolved against `base` (a redirect's Location).
base::Resultado<DestinoUrl> destino(const std::string& texto, const std::string* base) {
  // libcurl takes C text, which ends at a NUL: it would ask whatever stands before one.
  if (texto.find('\0') != std::string::npos) return base::fallo("invalid URL (" + texto + ")");
  UrlCurl url;
  if (url.h == nullptr) return base::fallo("out of memory");
  unsigned int banderas = 0;
  if (base != nullptr) {
    if (curl_url_set(url.h, CURLUPART_URL, base->c_str(), 0) != CURLUE_OK)
      return base::fallo("invalid URL (" + *base + ")");
    // Servers do send Locations with blanks or raw UTF-8; they are sent on percent-encoded.
    banderas = CURLU_URLENCODE | CURLU_ALLOW_SPACE;
  }
  if (curl_url_set(url.h, CURLUPART_URL, texto.c_str(), banderas) != CURLUE_OK)
    return base::fallo("invalid URL (" + texto + ")");
  DestinoUrl salida;
  salida.esquema = url.parte(CURLUPART_SCHEME);
  if (salida.esquema != "http" && salida.esquema != "https")
    return base::fallo("unsupported URL scheme (" + salida.esquema + ") for url (" + texto + ")");
  curl_url_set(url.h, CURLUPART_FRAGMENT, nullptr, 0);
  salida.url = url.parte(CURLUPART_URL);
  if (salida.url.empty()) return base::fallo("invalid URL (" + texto + ")");
  return salida;
}

// The statuses that redirect under the Fetch Standard; any other 3xx is an answer of its own.
bool es_redireccion(long estado) {
  return estado == 301 || estado == 302 || estado == 303 || estado == 307 || estado == 308;
}

bool es_tchar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// A value is sent as it is, so a line break in it would start a header (or a request) of its
// own.
bool valor_seguro(std::string_view valor) { return valor.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

base::Resultado<void> validar_cabeceras(const Peticion& peticion) {
  for (const auto& [nombre, valor] : peticion.cabeceras) {
    bool nombre_valido = !nombre.empty();
    for (unsigned char c : nombre) nombre_valido = nombre_valido && es_tchar(c);
    if (!nombre_valido) return base::fallo("invalid header name (" + nombre + ")");
    if (!valor_seguro(valor)) return base::fallo("invalid value for header " + nombre);
  }
  return {};
}

}  // namespace

struct Respuesta::Impl {
  std::unique_ptr<Transferencia> transferencia;
  int estado = 0;
  std::string url_final;
};

Respuesta::Respuesta(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Respuesta::Respuesta(Respuesta&&) noexcept = default;
Respuesta& Respuesta::operator=(Respuesta&&) noexcept = default;
Respuesta::~Respuesta() = default;

int Respuesta::estado() const { return impl_->estado; }
const std::string& Respuesta::url_final() const { return impl_->url_final; }
std::string Respuesta::texto_error_estado() const { return red::texto_error_estado(impl_->estado, impl_->url_final); }

base::Resultado<base::Bufer> Respuesta::leer_cuerpo(std::optional<std::size_t> maximo) {
  auto cuerpo = impl_->transferencia->leer_cuerpo(maximo);
  if (!cuerpo) return base::fallo("error reading response body for url (" + impl_->url_final + "): " + cuerpo.error());
  return cuerpo;
}

base::Resultado<Cliente> Cliente::crear(OpcionesCliente opciones) {
  if (opciones.tiempo_total.count() <= 0) return base::fallo("the request time-out must be positive");
  if (opciones.agente_usuario && !valor_seguro(*opciones.agente_usuario))
    return base::fallo("the User-Agent must not contain a line break");
  if (!libreria_lista()) return base::fallo("the HTTP library could not be initialised");
  return Cliente(std::move(opciones));
}

Peticion Cliente::get(std::string url) const {
  Peticion peticion;
  if (auto valida = destino(url, nullptr); !valida) {
    peticion.error = "builder error: " + valida.error();
  } else if (opciones_.esquemas == Esquemas::SoloHttps && valida.valor().esquema != "https") {
    peticion.error = "builder error: unsupported URL scheme (" + valida.valor().esquema + ") for url (" + url + ")";
  }
  peticion.url = std::move(url);
  return peticion;
}

base::Resultado<Respuesta> Cliente::enviar(const Peticion& peticion) const {
  if (peticion.error) return base::fallo(*peticion.error);
  if (auto validas = validar_cabeceras(peticion); !validas) return base::fallo("builder error: " + validas.error());
  auto inicial = destino(peticion.url, nullptr);
  if (!inicial) return base::fallo("builder error: " + inicial.error());

  const Reloj::time_point limite = Reloj::now() + opciones_.tiempo_total;
  DestinoUrl actual = std::move(inicial).valor();
  for (int redirecciones = 0;;) {
    const ProxyElegido proxy = proxy_del_entorno(actual.esquema);
    Salto salto{actual.url,
                &peticion.cabeceras,
                opciones_.agente_usuario ? &*opciones_.agente_usuario : nullptr,
                proxy.proxy,
                proxy.sin_proxy,
                limite,
                opciones_.tiempo_total,
                opciones_.esquemas == Esquemas::SoloHttps ? "https" : "http,https"};
    auto transferencia = std::make_unique<Transferencia>();
    if (auto cabeceras = transferencia->esperar_cabeceras(salto); !cabeceras)
      return base::fallo("error sending request for url (" + actual.url + "): " + cabeceras.error());

    const long estado = transferencia->estado();
    if (!es_redireccion(estado) || transferencia->ubicacion().empty()) {
      auto impl = std::make_unique<Respuesta::Impl>();
      impl->estado = static_cast<int>(estado);
      impl->url_final = actual.url;
      impl->transferencia = std::move(transferencia);
      return Respuesta(std::move(impl));
    }
    if (++redirecciones > MAXIMO_REDIRECCIONES)
      return base::fallo("error following redirect for url (" + actual.url + "): too many redirects (more than " +
                         std::to_string(MAXIMO_REDIRECCIONES) + ")");
    auto siguiente = destino(transferencia->ubicacion(), &actual.url);
    if (!siguiente) return base::fallo("error following redirect for url (" + actual.url + "): " + siguiente.error());
    // A server that may only be reached over TLS must not be able to send the rest of the
    // request where anyone on the way can read and answer it.
    if (opciones_.esquemas == Esquemas::SoloHttps && siguiente.valor().esquema != "https")
      return base::fallo("error following redirect for url (" + actual.url +
                         "): redirect to a non-https address refused (" + siguiente.valor().url + ")");
    // The hop's connection closes here with its body unread.
    actual = std::move(siguiente).valor();
  }
}

Peticion cabecera_sin_cache(Peticion peticion) {
  if (!peticion.error) peticion.cabeceras.emplace_back("Cache-Control", "no-cache");
  return peticion;
}

}  // namespace red
