// The default window icon: the program's own icon resource at the size the system asks for,
// turned into RGBA pixels. Pure functions over the compiled-in resource; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "plataforma/aplicacion.h"

namespace morvela {

// What the system gives for an icon: its colour and mask bitmaps as 32-bit pixels in blue,
// green, red, alpha order, rows from top to bottom.
struct MapasIcono {
  std::uint32_t ancho = 0;
  std::uint32_t alto = 0;
  std::vector<std::uint8_t> color;
  std::vector<std::uint8_t> mascara;
};

// The side of the standard icon for a system metric: a metric that is not positive counts as 32.
std::uint32_t lado_icono(int metrica);

// Loads the image of that size from an .ico resource, or nothing when there is none.
std::optional<MapasIcono> cargar_recurso_icono(std::string_view ico, std::uint32_t ancho, std::uint32_t alto);

// Mask alpha when every alpha is 0, then the byte swap to red, green, blue, alpha. Nothing when
// the colour bitmap is shorter than the icon.
std::optional<plataforma::Icono> convertir_icono(const MapasIcono& mapas);

// The whole algorithm on the program's own icon resource; nothing after any failure.
std::optional<plataforma::Icono> icono_ventana_por_defecto();

}  // namespace morvela
