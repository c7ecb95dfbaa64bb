// A value or an error text: how every fallible operation of the shell reports.
// Plain value type; no thread contract of its own.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace base {

struct Error {
  std::string texto;
};

template <class T>
class [[nodiscard]] Resultado {
 public:
  Resultado(T valor) : dato_(std::in_place_index<0>, std::move(valor)) {}
  Resultado(Error error) : dato_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return dato_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& valor() & { return std::get<0>(dato_); }
  const T& valor() const& { return std::get<0>(dato_); }
  T&& valor() && { return std::get<0>(std::move(dato_)); }
  const std::string& error() const { return std::get<1>(dato_).texto; }

 private:
  std::variant<T, Error> dato_;
};

template <>
class [[nodiscard]] Resultado<void> {
 public:
  Resultado() = default;
  Resultado(Error error) : error_(std::move(error.texto)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  std::string error_;
  bool ok_ = true;
};

inline Error fallo(std::string texto) { return Error{std::move(texto)}; }

}  // namespace base
