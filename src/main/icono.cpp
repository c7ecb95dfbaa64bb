/*
 * Extracts the image of the requested size from the compiled-in .ico and turns it into RGBA pixels
 * for the window. cargar_recurso_icono scans the directory entries and bounds-checks the chosen
 * one. leer_dib then accepts only an uncompressed 32-bit DIB, flips its rows to top-down and
 * expands the 1-bit mask into 32-bit pixels. convertir_icono derives alpha from that mask when the
 * image carries none, and reorders the bytes. icono_ventana_por_defecto chains these at the
 * 32-pixel side.
 */
#include "main/icono.h"

#include <algorithm>
#include <cstring>

extern const unsigned char morvela_icono_ico[];
extern const std::size_t morvela_icono_ico_tamano;

namespace morvela {

namespace {

// The standard icon size that this desktop reports for the program's windows.
constexpr int METRICA_ICONO_SISTEMA = 32;

// Little-endian: bytes 28 00 00 00 give 40. The caller keeps i + 3 inside the view.
std::uint32_t leer32(std::string_view d, std::size_t i) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(d[i])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d[i + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d[i + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d[i + 3])) << 24;
}
std::uint16_t leer16(std::string_view d, std::size_t i) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(d[i]) | static_cast<unsigned char>(d[i + 1]) << 8);
}

// A 32-bit DIB as stored in an .ico entry: a BITMAPINFOHEADER with the doubled height, the
// colour rows bottom-up, then the 1-bit AND mask rows bottom-up, each padded to 4 bytes.
std::optional<MapasIcono> leer_dib(std::string_view dib, std::uint32_t ancho, std::uint32_t alto) {
  // The header size at offset 0 must be at least 40. Colour data starts right after it, so a
  // larger header is skipped.
  if (dib.size() < 40 || leer32(dib, 0) < 40) return std::nullopt;
  const std::uint32_t cabecera = leer32(dib, 0);
  const auto w = static_cast<std::int32_t>(leer32(dib, 4));
  const auto h = static_cast<std::int32_t>(leer32(dib, 8));
  // The stored height counts the colour and mask halves together: a 32x32 entry reads 64.
  if (w != static_cast<std::int32_t>(ancho) || h != static_cast<std::int32_t>(alto) * 2) return std::nullopt;
  // Offset 14 is the bit count, which must be 32; offset 16 is the compression, which must be 0.
  if (leer16(dib, 14) != 32 || leer32(dib, 16) != 0) return std::nullopt;

  MapasIcono m{ancho, alto, std::vector<std::uint8_t>(std::size_t{ancho} * alto * 4),
               std::vector<std::uint8_t>(std::size_t{ancho} * alto * 4)};
  const std::size_t fila_color = std::size_t{ancho} * 4;
  // One bit per pixel, padded to 4 bytes: width 32 gives 4 bytes, width 48 gives 8.
  const std::size_t fila_mascara = ((ancho + 31) / 32) * 4;
  const std::size_t inicio_mascara = cabecera + fila_color * alto;
  // Fewer rows than the icon's height: the system would deliver a short bitmap.
  const std::size_t filas_color = std::min<std::size_t>(alto, (dib.size() - cabecera) / fila_color);
  for (std::size_t y = 0; y < filas_color; ++y)
    std::memcpy(&m.color[y * fila_color], dib.data() + cabecera + (alto - 1 - y) * fila_color, fila_color);
  // A shortened colour bitmap makes convertir_icono's size check fail.
  if (filas_color < alto) m.color.resize(filas_color * fila_color);
  if (dib.size() >= inicio_mascara + fila_mascara * alto) {
    for (std::size_t y = 0; y < alto; ++y) {
      const char* fila = dib.data() + inicio_mascara + (alto - 1 - y) * fila_mascara;
      for (std::size_t x = 0; x < ancho; ++x) {
        // The most significant bit is the leftmost pixel: x = 9 reads byte 1, shifted right by 6.
        const bool bit = (static_cast<unsigned char>(fila[x / 8]) >> (7 - x % 8)) & 1;
        std::uint8_t* p = &m.mascara[(y * ancho + x) * 4];
        // A set bit (transparent) becomes white with alpha 0.
        p[0] = p[1] = p[2] = bit ? 0xFF : 0x00;
        p[3] = 0;
      }
    }
  } else {
    m.mascara.clear();
  }
  return m;
}

}  // namespace

// A metric of 0 or -1 gives 32; a metric of 48 gives 48.
std::uint32_t lado_icono(int metrica) { return metrica > 0 ? static_cast<std::uint32_t>(metrica) : 32; }

std::optional<MapasIcono> cargar_recurso_icono(std::string_view ico, std::uint32_t ancho, std::uint32_t alto) {
  // The header holds a reserved 0 and type 1, then the entry count at offset 4.
  if (ico.size() < 6 || leer16(ico, 0) != 0 || leer16(ico, 2) != 1) return std::nullopt;
  const std::uint16_t cuantas = leer16(ico, 4);
  for (std::size_t i = 0; i < cuantas; ++i) {
    const std::size_t e = 6 + i * 16;
    if (e + 16 > ico.size()) return std::nullopt;
    // A stored width or height of 0 means 256.
    const std::uint32_t w = static_cast<unsigned char>(ico[e]) == 0 ? 256 : static_cast<unsigned char>(ico[e]);
    const std::uint32_t h = static_cast<unsigned char>(ico[e + 1]) == 0 ? 256 : static_cast<unsigned char>(ico[e + 1]);
    if (w != ancho || h != alto) continue;
    const std::uint32_t tamano = leer32(ico, e + 8);
    const std::uint32_t desde = leer32(ico, e + 12);
    // Written so that desde + tamano cannot overflow.
    if (desde > ico.size() || tamano > ico.size() - desde) return std::nullopt;
    // The first entry of the right size decides; later entries are never tried.
    return leer_dib(ico.substr(desde, tamano), ancho, alto);
  }
  return std::nullopt;
}

std::optional<plataforma::Icono> convertir_icono(const MapasIcono& mapas) {
  const std::size_t bytes = std::size_t{mapas.ancho} * mapas.alto * 4;
  if (mapas.color.size() < bytes) return std::nullopt;
  plataforma::Icono icono{std::vector<std::uint8_t>(mapas.color.begin(), mapas.color.begin() + bytes), mapas.ancho,
                          mapas.alto};
  auto& p = icono.rgba;
  bool sin_alfa = true;
  // Stops at the first nonzero alpha.
  for (std::size_t i = 3; i < bytes && sin_alfa; i += 4) sin_alfa = p[i] == 0;
  if (sin_alfa) {
    if (mapas.mascara.size() < bytes) return std::nullopt;
    // A mask byte of 0 marks an opaque pixel, which gets alpha 0xFF.
    for (std::size_t i = 0; i < bytes; i += 4) p[i + 3] = mapas.mascara[i] == 0 ? 0xFF : 0x00;
  }
  // Swapping bytes 0 and 2 turns blue, green, red, alpha into red, green, blue, alpha.
  for (std::size_t i = 0; i < bytes; i += 4) std::swap(p[i], p[i + 2]);
  return icono;
}

std::optional<plataforma::Icono> icono_ventana_por_defecto() {
  const std::uint32_t lado = lado_icono(METRICA_ICONO_SISTEMA);
  const auto mapas = cargar_recurso_icono(
      std::string_view(reinterpret_cast<const char*>(morvela_icono_ico), morvela_icono_ico_tamano), lado, lado);
  if (!mapas) return std::nullopt;
  return convertir_icono(*mapas);
}

}  // namespace morvela
