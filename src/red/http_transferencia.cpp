#include "red/http_transferencia.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "red/http_textos.h"

// The trusted roots, compiled in at build time (PEM text).
extern const unsigned char morvela_raices_tls[];
extern const std::size_t morvela_raices_tls_tamano;

namespace red {

namespace {

bool empieza_sin_caso(std::string_view texto, std::string_view prefijo) {
  if (texto.size() < prefijo.size()) return false;
  for (std::size_t i = 0; i < prefijo.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(texto[i])) != std::tolower(static_cast<unsigned char>(prefijo[i])))
      return false;
  }
  return true;
}

std::string_view recortar(std::string_view texto) {
  while (!texto.empty() && (texto.front() == ' ' || texto.front() == '\t')) texto.remove_prefix(1);
  while (!texto.empty() && (texto.back() == ' ' || texto.back() == '\t' || texto.back() == '\r' || texto.back() == '\n'))
    texto.remove_suffix(1);
  return texto;
}

// "HTTP/1.1 204 No Content" or "HTTP/2 204": the three digits after the first blank.
long estado_de_linea(std::string_view linea) {
  const auto blanco = linea.find(' ');
  if (blanco == std::string_view::npos || linea.size() < blanco + 4) return 0;
  long estado = 0;
  for (std::size_t i = blanco + 1; i < blanco + 4; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(linea[i]))) return 0;
    estado = estado * 10 + (linea[i] - '0');
  }
  return estado;
}

}  // namespace

Transferencia::~Transferencia() {
  if (en_multi_) curl_multi_remove_handle(multi_, easy_);
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
  curl_slist_free_all(lista_);
}

size_t Transferencia::al_recibir_cabecera(char* datos, size_t tamano, size_t cuantos, void* yo) {
  auto* t = static_cast<Transferencia*>(yo);
  const std::size_t n = tamano * cuantos;
  // Trailers of a chunked body come here too; the headers that count are already known.
  if (t->cabeceras_finales_) return n;
  const std::string_view linea(datos, n);
  if (empieza_sin_caso(linea, "HTTP/")) {
    t->estado_ = estado_de_linea(linea);
    t->ubicacion_.clear();
  } else if (recortar(linea).empty()) {
    // A blank line ends a header block; an interim 1xx answer is followed by another one.
    if (t->estado_ >= 200) t->cabeceras_finales_ = true;
  } else if (empieza_sin_caso(linea, "location:")) {
    t->ubicacion_ = std::string(recortar(linea.substr(9)));
  }
  return n;
}

size_t Transferencia::al_recibir_datos(char* datos, size_t tamano, size_t cuantos, void* yo) {
  auto* t = static_cast<Transferencia*>(yo);
  // Until the body is asked for, curl keeps this chunk and stops reading the socket, so a large
  // body that nobody wants never crosses the network.
  if (t->fase_ == Fase::Cabeceras) return CURL_WRITEFUNC_PAUSE;
  const std::size_t n = tamano * cuantos;
  // Any count other than n makes curl end the transfer at once: nothing more is read.
  if (t->maximo_ && n > *t->maximo_ - t->cuerpo_.tamano()) {
    t->excedido_ = true;
    return 0;
  }
  if (!t->cuerpo_.anadir(std::string_view(datos, n))) {
    t->sin_memoria_ = true;
    return 0;
  }
  return n;
}

base::Resultado<void> Transferencia::preparar(const Salto& salto) {
  limite_ = salto.limite;
  tiempo_total_ = salto.tiempo_total;
  multi_ = curl_multi_init();
  easy_ = curl_easy_init();
  if (multi_ == nullptr || easy_ == nullptr) return base::fallo("the HTTP library could not start a transfer");

  for (const auto& [nombre, valor] : *salto.cabeceras) {
    // curl drops a header given with an empty value unless it ends in ';'.
    const std::string linea = valor.empty() ? nombre + ";" : nombre + ": " + valor;
    curl_slist* nueva = curl_slist_append(lista_, linea.c_str());
    if (nueva == nullptr) return base::fallo("out of memory");
    lista_ = nueva;
  }

  const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(limite_ - Reloj::now()).count();
  curl_blob raices{const_cast<unsigned char*>(morvela_raices_tls), morvela_raices_tls_tamano, CURL_BLOB_NOCOPY};

  CURLcode c = CURLE_OK;
  auto poner = [&](CURLoption opcion, auto valor) {
    if (c == CURLE_OK) c = curl_easy_setopt(easy_, opcion, valor);
  };
  poner(CURLOPT_URL, salto.url.c_str());
  poner(CURLOPT_HTTPGET, 1L);
  poner(CURLOPT_PROTOCOLS_STR, salto.protocolos);
  poner(CURLOPT_NOSIGNAL, 1L);
  poner(CURLOPT_ERRORBUFFER, detalle_);
  poner(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, resta)));
  // Redirects are followed by the client itself, one hop at a time, so that each hop takes the
  // proxy of its own scheme.
  poner(CURLOPT_FOLLOWLOCATION, 0L);
  poner(CURLOPT_HTTPHEADER, lista_);
  if (salto.agente_usuario != nullptr) poner(CURLOPT_USERAGENT, salto.agente_usuario->c_str());
  // The compiled-in roots are the only trust: no CA file, no CA folder, for the server and for
  // an https proxy alike.
  poner(CURLOPT_CAINFO_BLOB, &raices);
  poner(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  poner(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  poner(CURLOPT_PROXY_CAINFO_BLOB, &raices);
  poner(CURLOPT_PROXY_CAINFO, static_cast<const char*>(nullptr));
  poner(CURLOPT_PROXY_CAPATH, static_cast<const char*>(nullptr));
  poner(CURLOPT_SSL_VERIFYPEER, 1L);
  poner(CURLOPT_SSL_VERIFYHOST, 2L);
  // An empty proxy and an empty list keep curl from reading the environment on its own.
  poner(CURLOPT_PROXY, salto.proxy.c_str());
  poner(CURLOPT_NOPROXY, salto.sin_proxy.c_str());
  // A proxy's CONNECT answer must not be taken for the server's.
  poner(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  poner(CURLOPT_HEADERFUNCTION, &Transferencia::al_recibir_cabecera);
  poner(CURLOPT_HEADERDATA, this);
  poner(CURLOPT_WRITEFUNCTION, &Transferencia::al_recibir_datos);
  poner(CURLOPT_WRITEDATA, this);
  if (c != CURLE_OK) return base::fallo(causa(c));

  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK)
    return base::fallo("the HTTP library could not start a transfer");
  en_multi_ = true;
  return {};
}

CURLcode Transferencia::conducir(bool hasta_el_final) {
  for (;;) {
    int activas = 0;
    if (curl_multi_perform(multi_, &activas) != CURLM_OK) return CURLE_FAILED_INIT;
    int quedan = 0;
    while (CURLMsg* mensaje = curl_multi_info_read(multi_, &quedan)) {
      if (mensaje->msg == CURLMSG_DONE) {
        terminada_ = true;
        resultado_ = mensaje->data.result;
      }
    }
    // Headers that have arrived count even when the transfer then broke: the body's failure
    // belongs to whoever reads the body.
    if (!hasta_el_final && cabeceras_finales_) return CURLE_OK;
    if (terminada_) return resultado_;
    const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(limite_ - Reloj::now()).count();
    if (resta <= 0) return CURLE_OPERATION_TIMEDOUT;
    curl_multi_poll(multi_, nullptr, 0, static_cast<int>(std::min<long long>(resta, 1000)), nullptr);
  }
}

std::string Transferencia::causa(CURLcode codigo) const {
  long verificacion = 0;
  if (codigo == CURLE_PEER_FAILED_VERIFICATION) curl_easy_getinfo(easy_, CURLINFO_SSL_VERIFYRESULT, &verificacion);
  return causa_curl(codigo, recortar(detalle_), tiempo_total_, verificacion);
}

base::Resultado<void> Transferencia::esperar_cabeceras(const Salto& salto) {
  if (auto preparada = preparar(salto); !preparada) return preparada;
  const CURLcode codigo = conducir(false);
  if (codigo != CURLE_OK) return base::fallo(causa(codigo));
  if (!cabeceras_finales_) return base::fallo("the server closed the connection without answering");
  return {};
}

base::Resultado<base::Bufer> Transferencia::leer_cuerpo(std::optional<std::size_t> maximo) {
  if (cuerpo_leido_) return base::fallo("the body was already read");
  cuerpo_leido_ = true;
  fase_ = Fase::Cuerpo;
  maximo_ = maximo;
  const auto demasiado = [&] { return base::fallo("the body is larger than " + std::to_string(*maximo) + " bytes"); };

  // Without a length (chunked, or up to the connection's end) the buffer grows as pieces come.
  curl_off_t largo = -1;
  if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &largo) == CURLE_OK && largo > 0) {
    if (maximo && static_cast<std::uint64_t>(largo) > *maximo) return demasiado();
    // A length that cannot be had in one piece is no error yet: the body may still end sooner,
    // and it grows piece by piece then.
    if (static_cast<std::uint64_t>(largo) <= SIZE_MAX) cuerpo_.reservar(static_cast<std::size_t>(largo));
  }
  if (!terminada_) {
    // Unpausing hands over the chunk curl kept back, through al_recibir_datos.
    curl_easy_pause(easy_, CURLPAUSE_CONT);
    const CURLcode codigo = conducir(true);
    if (excedido_) return demasiado();
    if (sin_memoria_) return base::fallo("out of memory");
    if (codigo != CURLE_OK) return base::fallo(causa(codigo));
  } else if (resultado_ != CURLE_OK) {
    return base::fallo(causa(resultado_));
  }
  return std::move(cuerpo_);
}

}  // namespace red
