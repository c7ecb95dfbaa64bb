// SHA-256 over OpenSSL EVP. Pure functions, any thread; sha256_archivo blocks while it reads.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace plataforma {

using Resumen256 = std::array<std::uint8_t, 32>;

Resumen256 sha256(std::string_view datos);

// The digest of a regular file's whole content, read once from start to end. Nothing when the
// path is not a regular file or cannot be read to its end.
std::optional<Resumen256> sha256_archivo(const std::filesystem::path& ruta);

}  // namespace plataforma
