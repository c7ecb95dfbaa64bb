/*
 * Keeps a table of Brotli-compressed files linked into the program, each with its compressed size,
 * decompressed size and media type, and serves them by key. Both public functions find an entry by
 * a linear search of the table and decompress a fresh copy on every call. servir_local normalises
 * the request path and tries fallbacks in turn until it reaches the local page.
 */
#include "main/archivos_incrustados.h"

#include <brotli/decode.h>

#include <array>
#include <cstddef>
#include <cstdlib>

extern const unsigned char morvela_ui_index_html[];
extern const std::size_t morvela_ui_index_html_tamano;
extern const std::size_t morvela_ui_index_html_tamano_original;
extern const unsigned char morvela_ui_logo_png[];
extern const std::size_t morvela_ui_logo_png_tamano;
extern const std::size_t morvela_ui_logo_png_tamano_original;

namespace morvela {

namespace {

struct Incrustado {
  std::string_view clave;
  const unsigned char* datos;
  const std::size_t* tamano;
  const std::size_t* tamano_original;
  std::string_view tipo;
};

const std::array<Incrustado, 2> tabla{{
    {"/index.html", morvela_ui_index_html, &morvela_ui_index_html_tamano, &morvela_ui_index_html_tamano_original,
     "text/html"},
    {"/logo-oscuro.png", morvela_ui_logo_png, &morvela_ui_logo_png_tamano, &morvela_ui_logo_png_tamano_original,
     "image/png"},
}};

const Incrustado* buscar(std::string_view clave) {
  for (const auto& e : tabla)
    if (e.clave == clave) return &e;
  return nullptr;
}

std::string descomprimir(const Incrustado& e) {
  // The buffer is sized to the recorded original size; the decoder sets `tamano` to the bytes it
  // wrote, so a short result counts as a failure just like a decode error.
  std::string salida(*e.tamano_original, '\0');
  std::size_t tamano = salida.size();
  // The table is made by our own build: data that does not decompress is a broken build.
  if (BrotliDecoderDecompress(*e.tamano, e.datos, &tamano, reinterpret_cast<std::uint8_t*>(salida.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      tamano != salida.size())
    std::abort();
  return salida;
}

}  // namespace

std::optional<std::string> buscar_incrustado(std::string_view clave) {
  const Incrustado* e = buscar(clave);
  if (e == nullptr) return std::nullopt;
  return descomprimir(*e);
}

plataforma::ArchivoServido servir_local(std::string_view ruta) {
  while (!ruta.empty() && ruta.front() == '/') ruta.remove_prefix(1);
  std::string base = "/";
  base.append(ruta.empty() ? std::string_view("index.html") : ruta);
  const Incrustado* e = buscar(base);
  if (e == nullptr) e = buscar(base + ".html");
  if (e == nullptr) e = buscar(base + "/index.html");
  // "/index.html" is in the table, so this lookup cannot fail and `e` is non-null below.
  if (e == nullptr) e = buscar("/index.html");
  return {descomprimir(*e), std::string(e->tipo)};
}

}  // namespace morvela
