// The system's notifications as the shell sees them: a document of elements, attributes and
// texts that describes the notification, a notification made from it with a click handler, and
// an emitter that shows it under an application identifier. One notifier is installed per
// process (the GTK backend, or a test's fake) and lives until the process ends.
//
// Threads: the notifier's members, the notification's and the emitter's run on the main thread,
// except version_mayor_sistema, which any thread may call. A click handler may be called on any
// thread, for as long as the system keeps the notification it was given to.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/resultado.h"

namespace plataforma {

// One element of a notification document, built element by element: a text is held as a text
// node and never read as markup, whatever it holds.
struct ElementoXml {
  std::string nombre;
  std::vector<std::pair<std::string, std::string>> atributos;  // in the order first set
  std::string texto;                                           // the inner text
  std::vector<ElementoXml> hijos;

  explicit ElementoXml(std::string n) : nombre(std::move(n)) {}

  // Sets an attribute, replacing the value of one of the same name.
  void fijar_atributo(std::string_view clave, std::string valor);
  // The value of an attribute, or null when the element has none of that name.
  const std::string* atributo(std::string_view clave) const;
  ElementoXml& anadir_hijo(ElementoXml hijo);
};

// A document is its root element.
using DocumentoXml = ElementoXml;

// What one notification carries: Windows refuses a toast whose markup is larger than 5 KB with
// WPN_E_NOTIFICATION_SIZE, whose own message and code these are.
inline constexpr std::size_t MAXIMO_MARCADO_NOTIFICACION = 5 * 1024;
inline constexpr std::string_view MENSAJE_NOTIFICACION_GRANDE = "The size of the notification content is too large.";
inline constexpr std::uint32_t CODIGO_NOTIFICACION_GRANDE = 0x803E0115;

// The bytes a text takes in markup, escaped as a document model writes it: "&", "<" and ">" in
// a text, quotation marks too in an attribute value.
std::size_t bytes_en_marcado(std::string_view texto, bool en_atributo);
// The bytes of an element as markup, with its texts and attribute values escaped and every
// element written with an opening and a closing tag, an empty one too: no writer takes more.
std::size_t bytes_en_marcado(const ElementoXml& elemento);

// A notification made from a document, not yet shown. Releasing it before it was shown leaves
// nothing behind; once shown, the system keeps what it needs for as long as it keeps the
// notification, the click handler included.
class Notificacion {
 public:
  virtual ~Notificacion() = default;
  // The handler of a click on the notification; it is never removed.
  virtual base::Resultado<void> al_tocar(std::function<void()> manejador) = 0;
};

// Shows notifications under one application identifier.
class EmisorNotificaciones {
 public:
  virtual ~EmisorNotificaciones() = default;
  virtual base::Resultado<void> mostrar(Notificacion& notificacion) = 0;
};

// Failures are error descriptions: the system's message, a blank and its error code in
// parentheses, or the code alone when the system gave no message (descripcion_error).
class Notificador {
 public:
  virtual ~Notificador() = default;

  // The major version of the running system, as the system itself reports it.
  virtual unsigned version_mayor_sistema() = 0;
  virtual base::Resultado<std::unique_ptr<Notificacion>> crear_notificacion(const DocumentoXml& documento) = 0;
  virtual base::Resultado<std::unique_ptr<EmisorNotificaciones>> crear_emisor(const std::string& id_aplicacion) = 0;
  // Holds up the calling thread. The pause after showing belongs to the notifier so that a test
  // can see that it was asked for without timing anything.
  virtual void esperar(std::chrono::milliseconds tiempo);
};

// The installed notifier. Installing replaces the previous one; the caller keeps ownership.
Notificador& notificador();
void instalar_notificador(Notificador* notificador);

// "<message> (0x%08X)", or "0x%08X" when the message is empty.
std::string descripcion_error(std::string_view mensaje, std::uint32_t codigo);

}  // namespace plataforma
