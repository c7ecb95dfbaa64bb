/*
 * Implements Bufer over one anonymous private mapping: reservar maps the first region with mmap
 * and later grows it with mremap, which may move it, and anadir asks reservar for room before
 * copying. Capacity is always whole pages, and both the destructor and move assignment unmap
 * exactly capacidad_ bytes, so capacidad_ must match the mapping's length.
 */
#include "base/bufer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace base {

namespace {

// Growth never asks for less than 64 KiB, so small appends do not each remap.
constexpr std::size_t MINIMO = std::size_t{64} << 10;

std::size_t redondear_a_pagina(std::size_t bytes) {
  static const auto pagina = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (bytes + pagina - 1) / pagina * pagina;
}

}  // namespace

Bufer::~Bufer() {
  if (datos_ != nullptr) ::munmap(datos_, capacidad_);
}

Bufer::Bufer(Bufer&& otro) noexcept
    : datos_(std::exchange(otro.datos_, nullptr)),
      tamano_(std::exchange(otro.tamano_, 0)),
      capacidad_(std::exchange(otro.capacidad_, 0)) {}

Bufer& Bufer::operator=(Bufer&& otro) noexcept {
  if (this != &otro) {
    if (datos_ != nullptr) ::munmap(datos_, capacidad_);
    datos_ = std::exchange(otro.datos_, nullptr);
    tamano_ = std::exchange(otro.tamano_, 0);
    capacidad_ = std::exchange(otro.capacidad_, 0);
  }
  return *this;
}

bool Bufer::reservar(std::size_t capacidad) {
  if (capacidad <= capacidad_) return true;
  // This cap keeps rounding up to a page from overflowing.
  if (capacidad > SIZE_MAX / 2) return false;
  const std::size_t nueva = redondear_a_pagina(capacidad);
  // Anonymous pages are only backed once written; mremap moves the written ones along.
  void* zona = datos_ == nullptr
                   ? ::mmap(nullptr, nueva, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                   : ::mremap(datos_, capacidad_, nueva, MREMAP_MAYMOVE);
  // On failure datos_ and capacidad_ are untouched, and the old mapping stays whole.
  if (zona == MAP_FAILED) return false;
  datos_ = static_cast<char*>(zona);
  capacidad_ = nueva;
  return true;
}

bool Bufer::anadir(std::string_view datos) {
  if (datos.size() > capacidad_ - tamano_) {
    if (datos.size() > SIZE_MAX / 2 - tamano_) return false;
    const std::size_t necesaria = tamano_ + datos.size();
    // The eighth keeps the number of moves small; when that much cannot be had, exactly what is
    // needed may still be.
    if (!reservar(std::max({necesaria, capacidad_ + capacidad_ / 8, MINIMO})) && !reservar(necesaria)) return false;
  }
  // An empty append into a never-mapped buffer has datos_ null, so memcpy is skipped.
  if (!datos.empty()) std::memcpy(datos_ + tamano_, datos.data(), datos.size());
  tamano_ += datos.size();
  return true;
}

}  // namespace base
