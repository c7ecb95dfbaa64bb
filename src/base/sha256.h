// SHA-256 over OpenSSL EVP. Pure functions, any thread; the file digests block while they read.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace base {

using Resumen256 = std::array<std::uint8_t, 32>;

Resumen256 sha256(std::string_view datos);

// The digest of a regular file's whole content, read once from start to end. Nothing when the
// path is not a regular file, is a link (which is not followed), or cannot be read to its end.
std::optional<Resumen256> sha256_archivo(const std::filesystem::path& ruta);

// The same for a file already open: its whole content from the start, whatever the descriptor's
// position, which is left as it was.
std::optional<Resumen256> sha256_descriptor(int fd);

}  // namespace base
