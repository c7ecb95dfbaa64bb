// Events from the shell to its pages: each goes to the top-frame document of a webview, whose page
// API calls the handlers it registered for that name.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include <gio/gunixfdlist.h>

#include "base/escritura.h"
#include "privado/eventos.h"
#include "privado/protocolo_canal.h"

namespace plataforma::gtk {

namespace {

// The serializer's output, written to the file in pieces of this buffer's size.
class EscrituraArchivo : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  explicit EscrituraArchivo(int fd) : fd_(fd) {}

  void write_character(char c) override {
    if (lleno_ == sizeof bufer_) vaciar();
    bufer_[lleno_++] = c;
  }
  void write_characters(const char* datos, std::size_t largo) override {
    if (largo > sizeof bufer_ - lleno_) {
      vaciar();
      if (largo >= sizeof bufer_) {
        escribir(std::string_view(datos, largo));
        return;
      }
    }
    std::memcpy(bufer_ + lleno_, datos, largo);
    lleno_ += largo;
  }

  // What is left in the buffer goes out; 0, or the errno of the first write that failed.
  int vaciar() {
    escribir(std::string_view(bufer_, lleno_));
    lleno_ = 0;
    return error_;
  }

 private:
  void escribir(std::string_view datos) {
    if (error_ == 0) error_ = base::escribir_todo(fd_, datos);
  }

  int fd_;
  int error_ = 0;
  std::size_t lleno_ = 0;
  char bufer_[64 * 1024];
};

}  // namespace

CargaEvento::CargaEvento(const nlohmann::json& carga) {
  const int fd = ::memfd_create("morvela-evento", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) {
    error_ = std::strerror(errno);
    return;
  }
  auto escritura = std::make_shared<EscrituraArchivo>(fd);
  nlohmann::detail::serializer<nlohmann::json> serializador(escritura, ' ', nlohmann::json::error_handler_t::replace);
  serializador.dump(carga, false, false, 0);
  // The NUL byte ends the text for the extension, which reads it where it lies.
  escritura->write_character('\0');
  int fallo = escritura->vaciar();
  if (fallo == 0 && ::fcntl(fd, F_ADD_SEALS, protocolo_canal::SELLOS | F_SEAL_SEAL) != 0) fallo = errno;
  if (fallo != 0) {
    error_ = std::strerror(fallo);
    ::close(fd);
    return;
  }
  fd_ = fd;
}

CargaEvento::~CargaEvento() {
  if (fd_ >= 0) ::close(fd_);
}

void entregar_evento(WebKitWebView* vista, const std::string& evento, const CargaEvento& carga) {
  // The engine accepts the call from any thread and then races with the main loop.
  if (!g_main_context_is_owner(g_main_context_default())) {
    std::cerr << "[cascaron] entregar_evento called off the main thread\n";
    std::abort();
  }
  if (carga.fd() < 0) {
    std::cerr << "[cascaron] the event " << evento << " could not be handed to the page: " << carga.error() << "\n";
    return;
  }
  // Each message takes a descriptor of its own; the file stays one.
  GUnixFDList* descriptores = g_unix_fd_list_new();
  g_autoptr(GError) error = nullptr;
  if (g_unix_fd_list_append(descriptores, carga.fd(), &error) < 0) {
    std::cerr << "[cascaron] the event " << evento << " could not be handed to the page: " << error->message << "\n";
    g_object_unref(descriptores);
    return;
  }
  WebKitUserMessage* mensaje = webkit_user_message_new_with_fd_list(
      protocolo_canal::MENSAJE_EVENTO, g_variant_new(protocolo_canal::FORMATO_EVENTO, evento.c_str()), descriptores);
  g_object_unref(descriptores);
  webkit_web_view_send_message_to_page(vista, mensaje, nullptr, nullptr, nullptr);
}


}  // namespace plataforma::gtk
