// The URL record: its serialisation, the Standard's getters and the two edits the shell makes.
#include "web/url.h"

#include "web/url_interno.h"

namespace web {

bool es_esquema_especial(std::string_view esquema) {
  return esquema == "http" || esquema == "https" || esquema == "ws" || esquema == "wss" || esquema == "ftp" ||
         esquema == "file";
}

std::optional<std::uint16_t> puerto_por_defecto(std::string_view esquema) {
  if (esquema == "http" || esquema == "ws") return 80;
  if (esquema == "https" || esquema == "wss") return 443;
  if (esquema == "ftp") return 21;
  return std::nullopt;
}

base::Resultado<Url> Url::analizar(std::string_view entrada, std::string_view base) {
  auto url_base = analizar(base);
  if (!url_base) return base::fallo("invalid base URL");
  return analizar(entrada, &url_base.valor());
}

bool Url::es_especial() const { return es_esquema_especial(esquema_); }

std::string Url::protocol() const { return esquema_ + ":"; }
std::string Url::username() const { return usuario_; }
std::string Url::password() const { return clave_; }

std::string Url::host() const {
  if (!host_) return "";
  if (!puerto_) return *host_;
  return *host_ + ":" + std::to_string(*puerto_);
}

std::string Url::hostname() const { return host_.value_or(""); }
std::string Url::port() const { return puerto_ ? std::to_string(*puerto_) : ""; }

std::string Url::pathname() const {
  if (ruta_opaca_) return ruta_.empty() ? "" : ruta_.front();
  std::string texto;
  for (const auto& segmento : ruta_) {
    texto.push_back('/');
    texto += segmento;
  }
  return texto;
}

std::string Url::search() const {
  if (!consulta_ || consulta_->empty()) return "";
  return "?" + *consulta_;
}

std::string Url::hash() const {
  if (!fragmento_ || fragmento_->empty()) return "";
  return "#" + *fragmento_;
}

std::string Url::origin() const {
  if (esquema_ == "blob") {
    // A blob URL has the origin of the URL its path holds, when that is an HTTP(S) one.
    auto interior = analizar(pathname());
    if (interior && (interior.valor().esquema_ == "http" || interior.valor().esquema_ == "https")) {
      return interior.valor().origin();
    }
    return "null";
  }
  if (!es_especial() || esquema_ == "file") return "null";
  return esquema_ + "://" + host();
}

void Url::quitar_consulta() {
  consulta_.reset();
  reserializar();
}

void Url::anadir_par(std::string_view nombre, std::string_view valor) {
  std::string par = codificar_formulario(nombre);
  par.push_back('=');
  par += codificar_formulario(valor);
  // The query already there stays byte for byte; the pair is added after it.
  if (!consulta_ || consulta_->empty()) {
    consulta_ = std::move(par);
  } else {
    consulta_->push_back('&');
    *consulta_ += par;
  }
  reserializar();
}

void Url::reserializar() {
  std::string texto = esquema_;
  texto.push_back(':');
  if (host_) {
    texto += "//";
    if (!usuario_.empty() || !clave_.empty()) {
      texto += usuario_;
      if (!clave_.empty()) {
        texto.push_back(':');
        texto += clave_;
      }
      texto.push_back('@');
    }
    texto += *host_;
    if (puerto_) {
      texto.push_back(':');
      texto += std::to_string(*puerto_);
    }
  } else if (!ruta_opaca_ && ruta_.size() > 1 && ruta_.front().empty()) {
    // Without it, a path starting with an empty segment would read back as a host.
    texto += "/.";
  }
  texto += pathname();
  if (consulta_) {
    texto.push_back('?');
    texto += *consulta_;
  }
  if (fragmento_) {
    texto.push_back('#');
    texto += *fragmento_;
  }
  serializado_ = std::move(texto);
}

}  // namespace web
