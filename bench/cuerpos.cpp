// Peak memory of reading a response body, for bench/cuerpos.py: one read per run, in a process
// of its own, so that the peak belongs to that read alone.
//
//   bench_cuerpos manifiesto URL
//   bench_cuerpos instalador URL SHA256 FOLDER
//   bench_cuerpos linea-base URL ROOTS_PEM
//
// "manifiesto" is the updater's manifest check on URL, "instalador" its installer download into
// FOLDER; "linea-base" reads the same body the plain way, appending each piece libcurl hands over
// to one std::string, as a baseline. Prints "rss_antes_kib pico_kib bytes resultado" (VmRSS
// before the read, VmHWM after it, the bytes held, and the outcome in a word).
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "actualizacion/consulta.h"
#include "actualizacion/instalador.h"

namespace {

long campo_kib(const char* nombre) {
  std::ifstream estado("/proc/self/status");
  std::string linea;
  while (std::getline(estado, linea)) {
    if (linea.rfind(nombre, 0) == 0) return std::stol(linea.substr(std::strlen(nombre)));
  }
  return -1;
}

std::size_t al_recibir(char* datos, std::size_t tamano, std::size_t cuantos, void* cuerpo) {
  static_cast<std::string*>(cuerpo)->append(datos, tamano * cuantos);
  return tamano * cuantos;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string caso = argc > 2 ? argv[1] : "";
  const bool valido = (caso == "manifiesto" && argc == 3) || (caso == "instalador" && argc == 5) ||
                      (caso == "linea-base" && argc == 4);
  if (!valido) {
    std::fprintf(stderr, "uso: %s manifiesto URL | instalador URL SHA256 CARPETA | linea-base URL RAICES\n", argv[0]);
    return 2;
  }
  const std::string url = argv[2];
  constexpr std::chrono::seconds plazo{120};
  const long antes = campo_kib("VmRSS:");
  std::size_t bytes = 0;
  std::string resultado;

  if (caso == "manifiesto") {
    const auto respuesta = morvela::consultar_manifiesto(url, plazo);
    resultado = respuesta ? "leido" : respuesta.error();
  } else if (caso == "instalador") {
    const morvela::Manifiesto manifiesto{"9.9.9", url, argv[3], 0, "", ""};
    const auto ruta = morvela::descargar_instalador(manifiesto, argv[4], plazo);
    resultado = ruta ? "guardado" : ruta.error();
  } else {
    std::string cuerpo;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, argv[3]);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &al_recibir);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &cuerpo);
    const CURLcode codigo = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    bytes = cuerpo.size();
    resultado = codigo == CURLE_OK ? "leido" : curl_easy_strerror(codigo);
  }
  // One word for the script; the whole text goes to standard error.
  std::fprintf(stderr, "%s\n", resultado.c_str());
  const bool bien = resultado == "leido" || resultado == "guardado";
  std::printf("%ld %ld %zu %s\n", antes, campo_kib("VmHWM:"), bytes, bien ? resultado.c_str() : "error");
  return 0;
}
