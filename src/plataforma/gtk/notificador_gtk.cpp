#include "privado/notificador_gtk.h"

#include <gio/gio.h>
#include <libnotify/notify.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "base/resguardo.h"
#include "privado/gobjeto.h"

namespace plataforma::gtk {

namespace {

using Clic = std::function<void()>;

std::string descripcion(const GError* error) {
  return descripcion_error(error->message ? error->message : "", static_cast<std::uint32_t>(error->code));
}

base::Error fallo_gio(const char* mensaje, GIOErrorEnum codigo) {
  return base::fallo(descripcion_error(mensaje, static_cast<std::uint32_t>(codigo)));
}

// Nothing may leave a GLib callback by an exception; a click that cannot be handled is dropped.
void al_accion(NotifyNotification*, char*, gpointer datos) {
  base::resguardar("notification click", *static_cast<Clic*>(datos));
}

void borrar_clic(gpointer datos) { delete static_cast<Clic*>(datos); }

// The reference that kept a shown notification alive goes once the server has closed it.
void al_cerrar(NotifyNotification* n, gpointer) {
  g_signal_handlers_disconnect_by_func(n, reinterpret_cast<gpointer>(al_cerrar), nullptr);
  g_object_unref(n);
}

class NotificacionGtk : public Notificacion {
 public:
  explicit NotificacionGtk(GObjectPtr<NotifyNotification> n) : n_(std::move(n)) {}

  base::Resultado<void> al_tocar(std::function<void()> manejador) override {
    // "default" is the action of a click on the notification itself, not a button of it.
    notify_notification_add_action(n_.get(), "default", "Abrir", al_accion, new Clic(std::move(manejador)),
                                   borrar_clic);
    return {};
  }

  NotifyNotification* objeto() const { return n_.get(); }

 private:
  GObjectPtr<NotifyNotification> n_;
};

class EmisorGtk : public EmisorNotificaciones {
 public:
  explicit EmisorGtk(std::string id) : id_(std::move(id)) {}

  base::Resultado<void> mostrar(Notificacion& notificacion) override {
    // The shell only ever hands back what crear_notificacion made.
    NotifyNotification* n = static_cast<NotificacionGtk&>(notificacion).objeto();
    notify_notification_set_app_name(n, id_.c_str());
    GError* error = nullptr;
    if (!notify_notification_show(n, &error)) {
      std::string texto = error ? descripcion(error) : descripcion_error("", 0);
      g_clear_error(&error);
      return base::fallo(std::move(texto));
    }
    // The server reports a click through this object, so it must outlive the caller's handle.
    g_object_ref(n);
    g_signal_connect(n, "closed", G_CALLBACK(al_cerrar), nullptr);
    return {};
  }

 private:
  std::string id_;
};

const ElementoXml* hijo(const ElementoXml& e, std::string_view nombre) {
  for (const ElementoXml& h : e.hijos) {
    if (h.nombre == nombre) return &h;
  }
  return nullptr;
}

const std::string* texto_con_id(const ElementoXml& binding, std::string_view id) {
  for (const ElementoXml& h : binding.hijos) {
    const std::string* valor = h.atributo("id");
    if (h.nombre == "text" && valor && *valor == id) return &h.texto;
  }
  return nullptr;
}

// Whether the notification server interprets markup in bodies: it says so among its
// capabilities. Asked for each notification, since the server may change while the shell runs.
bool lee_marcado() {
  GList* capacidades = notify_get_server_caps();
  bool marcado = false;
  for (GList* c = capacidades; c != nullptr; c = c->next) {
    if (g_strcmp0(static_cast<const char*>(c->data), "body-markup") == 0) marcado = true;
  }
  g_list_free_full(capacidades, g_free);
  return marcado;
}

class NotificadorGtk : public Notificador {
 public:
  explicit NotificadorGtk(std::string id) : id_(std::move(id)) {}

  unsigned version_mayor_sistema() override {
    // The kernel's own release, which no compatibility setting of the program changes.
    struct utsname sistema {};
    if (::uname(&sistema) != 0) return 0;
    return static_cast<unsigned>(std::strtoul(sistema.release, nullptr, 10));
  }

  base::Resultado<std::unique_ptr<Notificacion>> crear_notificacion(const DocumentoXml& documento) override {
    if (auto iniciado = iniciar(); !iniciado) return base::fallo(iniciado.error());
    // The session bus closes the connection that sends it a message above its limit, and the
    // process ends with it: a document beyond what a toast carries never reaches the bus. Within
    // it, the escaped body stays a few tens of kilobytes.
    if (bytes_en_marcado(documento) > MAXIMO_MARCADO_NOTIFICACION) {
      return base::fallo(descripcion_error(MENSAJE_NOTIFICACION_GRANDE, CODIGO_NOTIFICACION_GRANDE));
    }
    const ElementoXml* visual = documento.nombre == "toast" ? hijo(documento, "visual") : nullptr;
    const ElementoXml* binding = visual ? hijo(*visual, "binding") : nullptr;
    if (!binding) return fallo_gio("el documento no tiene toast, visual y binding", G_IO_ERROR_INVALID_ARGUMENT);
    const std::string* titulo = texto_con_id(*binding, "1");
    const std::string* mensaje = texto_con_id(*binding, "2");
    if (!titulo || !mensaje) return fallo_gio("el documento no tiene los textos 1 y 2", G_IO_ERROR_INVALID_ARGUMENT);
    // A server that reads the body as markup gets it escaped, so that the page's text shows as
    // it was written; any other shows the body as it is, and gets it unchanged.
    gchar* escapado = lee_marcado() ? g_markup_escape_text(mensaje->c_str(), -1) : nullptr;
    auto n = GObjectPtr<NotifyNotification>::adoptar(
        notify_notification_new(titulo->c_str(), escapado ? escapado : mensaje->c_str(), nullptr));
    g_free(escapado);
    return std::unique_ptr<Notificacion>(std::make_unique<NotificacionGtk>(std::move(n)));
  }

  base::Resultado<std::unique_ptr<EmisorNotificaciones>> crear_emisor(const std::string& id_aplicacion) override {
    if (auto iniciado = iniciar(); !iniciado) return base::fallo(iniciado.error());
    return std::unique_ptr<EmisorNotificaciones>(std::make_unique<EmisorGtk>(id_aplicacion));
  }

 private:
  base::Resultado<void> iniciar() {
    if (notify_is_initted() || notify_init(id_.c_str())) return {};
    return fallo_gio("libnotify no se pudo iniciar", G_IO_ERROR_FAILED);
  }

  std::string id_;
};

}  // namespace

Notificador& notificador_gtk(const std::string& id_aplicacion) {
  static NotificadorGtk* unico = new NotificadorGtk(id_aplicacion);
  return *unico;
}

}  // namespace plataforma::gtk
