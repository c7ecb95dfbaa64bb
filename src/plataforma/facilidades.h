// The names of the commands that the layer's own page facilities answer: the events between the
// shell and its pages, and the information dialog. The facilities answer them, and the shell's
// permission table grants them, by these names alone.
#pragma once

#include <array>
#include <string_view>

namespace plataforma::facilidades {

inline constexpr std::string_view ESCUCHAR = "evento:escuchar";
inline constexpr std::string_view DEJAR_DE_ESCUCHAR = "evento:dejar_de_escuchar";
inline constexpr std::string_view EMITIR = "evento:emitir";
inline constexpr std::string_view EMITIR_A = "evento:emitir_a";
inline constexpr std::array<std::string_view, 4> EVENTOS = {ESCUCHAR, DEJAR_DE_ESCUCHAR, EMITIR, EMITIR_A};

inline constexpr std::string_view DIALOGO_MENSAJE = "dialogo:mensaje";

}  // namespace plataforma::facilidades
