// A byte buffer held once, in pages of its own. Growing it moves its pages rather than copying
// its bytes (mremap), so a body of unknown length is never held twice while it grows, and room
// reserved but not yet written costs no memory. Move-only; used by one thread at a time.
#pragma once

#include <cstddef>
#include <string_view>

namespace base {

class Bufer {
 public:
  Bufer() = default;
  ~Bufer();
  Bufer(Bufer&& otro) noexcept;
  Bufer& operator=(Bufer&& otro) noexcept;
  Bufer(const Bufer&) = delete;
  Bufer& operator=(const Bufer&) = delete;

  // Makes room for `capacidad` bytes in all. False when the memory cannot be had; what the
  // buffer holds stays as it was.
  bool reservar(std::size_t capacidad);
  // Appends the bytes, growing by an eighth of what is held at least when the room runs out.
  // False when the memory cannot be had; nothing is appended then.
  bool anadir(std::string_view datos);

  std::string_view texto() const { return {datos_, tamano_}; }
  std::size_t tamano() const { return tamano_; }
  std::size_t capacidad() const { return capacidad_; }

 private:
  char* datos_ = nullptr;
  std::size_t tamano_ = 0;
  std::size_t capacidad_ = 0;
};

}  // namespace base
