// One hop of an HTTP request on libcurl's multi interface: it is driven until its status and
// headers have arrived, and its body is held back (the transfer pauses) until it is asked for.
// Internal to the HTTP client; owned by one thread, never copied or moved (curl holds `this`).
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/bufer.h"
#include "base/resultado.h"

namespace red {

using Reloj = std::chrono::steady_clock;

struct Salto {
  std::string url;
  const std::vector<std::pair<std::string, std::string>>* cabeceras = nullptr;
  const std::string* agente_usuario = nullptr;  // none when null
  std::string proxy;      // "" for a direct connection
  std::string sin_proxy;  // hosts that bypass the proxy, in curl's NO_PROXY form
  Reloj::time_point limite;
  std::chrono::milliseconds tiempo_total;  // only for the texts of a time-out
  // What curl itself may speak on this hop: the client's own check comes first, this backs it.
  const char* protocolos = "http,https";
};

class Transferencia {
 public:
  Transferencia() = default;
  ~Transferencia();
  Transferencia(const Transferencia&) = delete;
  Transferencia& operator=(const Transferencia&) = delete;

  // Starts the hop and drives it until its final status and headers have arrived. The error
  // is a cause ("could not connect to the server"), without the address.
  base::Resultado<void> esperar_cabeceras(const Salto& salto);
  // Drives the rest of the hop, collecting its body; past `maximo` bytes it stops and fails.
  base::Resultado<base::Bufer> leer_cuerpo(std::optional<std::size_t> maximo);

  long estado() const { return estado_; }
  const std::string& ubicacion() const { return ubicacion_; }  // the Location header, or ""

 private:
  enum class Fase { Cabeceras, Cuerpo };

  static size_t al_recibir_cabecera(char* datos, size_t tamano, size_t cuantos, void* yo);
  static size_t al_recibir_datos(char* datos, size_t tamano, size_t cuantos, void* yo);
  base::Resultado<void> preparar(const Salto& salto);
  // Runs curl until the headers are in (or, with hasta_el_final, the transfer has ended).
  CURLcode conducir(bool hasta_el_final);
  std::string causa(CURLcode codigo) const;

  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  curl_slist* lista_ = nullptr;
  bool en_multi_ = false;
  char detalle_[CURL_ERROR_SIZE] = {};
  Reloj::time_point limite_;
  std::chrono::milliseconds tiempo_total_{0};

  Fase fase_ = Fase::Cabeceras;
  bool cabeceras_finales_ = false;
  bool terminada_ = false;
  bool cuerpo_leido_ = false;
  CURLcode resultado_ = CURLE_OK;
  long estado_ = 0;
  std::string ubicacion_;
  base::Bufer cuerpo_;
  std::optional<std::size_t> maximo_;
  bool excedido_ = false;
  bool sin_memoria_ = false;
};

}  // namespace red
