#include "actualizacion/manifiesto.h"

#include <array>
#include <nlohmann/json.hpp>

namespace morvela {

namespace {

using nlohmann::json;

enum class Campo { version, url, sha256, bytes, notas, publicada, ajeno };

constexpr std::array<std::string_view, 6> NOMBRES_CAMPOS = {"version", "url", "sha256", "bytes", "notas", "publicada"};

// Reads events for exactly one top-level object. The DOM parser keeps the last of two equal
// keys and cannot tell 1 from 1.0 once read, so the checks need the events themselves.
class LectorManifiesto : public nlohmann::json_sax<json> {
 public:
  bool null() override { return valor_escalar(); }
  bool boolean(bool) override { return valor_escalar(); }
  bool number_integer(number_integer_t) override { return valor_escalar(); }
  bool number_float(number_float_t, const string_t&) override { return valor_escalar(); }
  bool binary(binary_t&) override { return false; }

  bool number_unsigned(number_unsigned_t valor) override {
    if (profundidad_ == 1 && campo_ == Campo::bytes) {
      manifiesto_.bytes = valor;
      return true;
    }
    return valor_escalar();
  }

  bool string(string_t& valor) override {
    if (profundidad_ == 1) {
      if (std::string* destino = texto_de(campo_)) {
        *destino = std::move(valor);
        return true;
      }
    }
    return valor_escalar();
  }

  bool start_object(std::size_t) override { return abrir(); }
  bool start_array(std::size_t) override {
    // The array form of the record is not accepted: nothing publishes it.
    if (profundidad_ == 0) return false;
    return abrir();
  }
  bool end_object() override { return cerrar(); }
  bool end_array() override { return cerrar(); }

  bool key(string_t& clave) override {
    if (profundidad_ != 1) return true;
    campo_ = Campo::ajeno;
    for (std::size_t i = 0; i < NOMBRES_CAMPOS.size(); ++i) {
      if (clave == NOMBRES_CAMPOS[i]) {
        if (vistos_[i]) return false;
        vistos_[i] = true;
        campo_ = static_cast<Campo>(i);
      }
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  std::optional<Manifiesto> resultado() && {
    if (!completo_ || !vistos_[0] || !vistos_[1] || !vistos_[2]) return std::nullopt;
    return std::move(manifiesto_);
  }

 private:
  std::string* texto_de(Campo campo) {
    switch (campo) {
      case Campo::version:
        return &manifiesto_.version;
      case Campo::url:
        return &manifiesto_.url;
      case Campo::sha256:
        return &manifiesto_.sha256;
      case Campo::notas:
        return &manifiesto_.notas;
      case Campo::publicada:
        return &manifiesto_.publicada;
      case Campo::bytes:
      case Campo::ajeno:
        return nullptr;
    }
    return nullptr;
  }

  // A scalar at the top level is not a manifest; one of the six fields must have had its own
  // type, handled by the caller; an unknown key's value and anything nested are skipped.
  bool valor_escalar() const { return profundidad_ > 1 || (profundidad_ == 1 && campo_ == Campo::ajeno); }

  bool abrir() {
    if (profundidad_ == 1 && campo_ != Campo::ajeno) return false;
    ++profundidad_;
    return true;
  }

  bool cerrar() {
    if (--profundidad_ == 0) completo_ = true;
    return true;
  }

  Manifiesto manifiesto_;
  std::array<bool, 6> vistos_{};
  Campo campo_ = Campo::ajeno;
  std::size_t profundidad_ = 0;
  bool completo_ = false;
};

}  // namespace

std::optional<Manifiesto> leer_manifiesto(std::string_view cuerpo) {
  // nlohmann-json skips a byte-order mark on its own, and takes a NUL byte for the end of the
  // input, which would let anything after one through unseen. Neither is JSON.
  if (cuerpo.starts_with("\xEF\xBB\xBF") || cuerpo.find('\0') != std::string_view::npos) return std::nullopt;
  LectorManifiesto lector;
  if (!json::sax_parse(cuerpo.begin(), cuerpo.end(), &lector, json::input_format_t::json, true, false)) {
    return std::nullopt;
  }
  return std::move(lector).resultado();
}

nlohmann::ordered_json manifiesto_a_json(const Manifiesto& manifiesto) {
  nlohmann::ordered_json objeto;
  objeto["version"] = manifiesto.version;
  objeto["url"] = manifiesto.url;
  objeto["sha256"] = manifiesto.sha256;
  objeto["bytes"] = manifiesto.bytes;
  objeto["notas"] = manifiesto.notas;
  objeto["publicada"] = manifiesto.publicada;
  return objeto;
}

}  // namespace morvela
