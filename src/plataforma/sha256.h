// SHA-256 over OpenSSL EVP. Pure functions, any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace plataforma {

using Resumen256 = std::array<std::uint8_t, 32>;

Resumen256 sha256(std::string_view datos);

}  // namespace plataforma
