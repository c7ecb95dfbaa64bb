#include "privado/descargas_gtk.h"

#include <libsoup/soup.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "base/resguardo.h"
#include "privado/aplicacion_gtk.h"
#include "privado/ventana_gtk.h"

namespace plataforma::gtk {

namespace {

// What one download needs until its report; it lives as long as the WebKitDownload.
struct EstadoDescarga {
  std::shared_ptr<VentanaGtk> ventana;
  std::string url;
  bool destino_propio = false;  // the rule chose the destination, and created the file
  bool fallida = false;
  bool informada = false;
};

std::optional<std::filesystem::path> destino_de(WebKitDownload* descarga) {
  const char* destino = webkit_download_get_destination(descarga);
  if (!destino || !*destino) return std::nullopt;
  if (g_str_has_prefix(destino, "file:")) {
    gchar* ruta = g_filename_from_uri(destino, nullptr, nullptr);
    if (!ruta) return std::nullopt;
    std::filesystem::path resultado(ruta);
    g_free(ruta);
    return resultado;
  }
  return std::filesystem::path(destino);
}

// The engine reports a body that ended before its announced length as finished. The length
// counts the bytes on the wire, so an encoded body cannot be compared with what was written.
bool cortada(WebKitDownload* descarga) {
  WebKitURIResponse* respuesta = webkit_download_get_response(descarga);
  if (!respuesta) return false;
  const guint64 anunciada = webkit_uri_response_get_content_length(respuesta);
  if (anunciada == 0) return false;
  if (SoupMessageHeaders* cabeceras = webkit_uri_response_get_http_headers(respuesta)) {
    const char* codificacion = soup_message_headers_get_one(cabeceras, "Content-Encoding");
    if (codificacion && g_ascii_strcasecmp(codificacion, "identity") != 0) return false;
  }
  return webkit_download_get_received_data_length(descarga) < anunciada;
}

gboolean decidir_destino(WebKitDownload* descarga, gchar* sugerido, gpointer datos) {
  auto& estado = *static_cast<EstadoDescarga*>(datos);
  EventoDescarga evento;
  evento.tipo = EventoDescarga::Tipo::Solicitada;
  evento.url = estado.url;
  evento.destino = sugerido ? sugerido : "";
  const std::filesystem::path propuesto = evento.destino;
  // The engine is never left to choose on its own: when it cannot write where it chose, because
  // a file of that name exists, it fails and deletes that file. So a download the rule gives no
  // destination of its own does not go on.
  if (!estado.ventana->reglas().al_descargar(*estado.ventana, evento) || evento.destino == propuesto ||
      !evento.destino.is_absolute()) {
    webkit_download_cancel(descarga);
    return TRUE;
  }
  // The rule created the file to reserve its name; the engine writes into it.
  estado.destino_propio = true;
  webkit_download_set_allow_overwrite(descarga, TRUE);
  webkit_download_set_destination(descarga, evento.destino.c_str());
  return TRUE;
}

void al_fallar(WebKitDownload*, GError*, gpointer datos) { static_cast<EstadoDescarga*>(datos)->fallida = true; }

void terminar(WebKitDownload* descarga, gpointer datos) {
  auto& estado = *static_cast<EstadoDescarga*>(datos);
  // "finished" follows "failed" as well: one report per download.
  if (estado.informada) return;
  estado.informada = true;

  const bool exito = !estado.fallida && !cortada(descarga);
  auto ruta = destino_de(descarga);
  if (!exito && ruta && estado.destino_propio) {
    // A failed download leaves no partial file under the name the user would open.
    std::error_code error;
    std::filesystem::remove(*ruta, error);
  }
  std::error_code error;
  if (ruta && !std::filesystem::exists(*ruta, error)) ruta.reset();

  EventoDescarga evento;
  evento.tipo = EventoDescarga::Tipo::Terminada;
  evento.url = estado.url;
  evento.ruta = std::move(ruta);
  evento.exito = exito;
  estado.ventana->reglas().al_descargar(*estado.ventana, evento);
}

// The engine's signals enter here; nothing may unwind into it. A download whose rule failed
// has no destination of its own, so it does not go on.
gboolean al_decidir_destino(WebKitDownload* descarga, gchar* sugerido, gpointer datos) {
  gboolean tratada = TRUE;
  if (!base::resguardar("download destination", [&] { tratada = decidir_destino(descarga, sugerido, datos); })) {
    webkit_download_cancel(descarga);
  }
  return tratada;
}

void al_terminar(WebKitDownload* descarga, gpointer datos) {
  base::resguardar("download report", [&] { terminar(descarga, datos); });
}

void empezar(WebKitDownload* descarga, gpointer datos) {
  auto& app = *static_cast<AplicacionGtk*>(datos);
  auto ventana = app.ventana_de_vista(webkit_download_get_web_view(descarga));
  if (!ventana || !ventana->reglas().al_descargar) return;

  auto* estado = new EstadoDescarga;
  estado->ventana = std::move(ventana);
  WebKitURIRequest* peticion = webkit_download_get_request(descarga);
  const char* uri = peticion ? webkit_uri_request_get_uri(peticion) : nullptr;
  estado->url = uri ? uri : "";
  g_object_set_data_full(G_OBJECT(descarga), "morvela-descarga", estado,
                         [](gpointer p) { delete static_cast<EstadoDescarga*>(p); });
  g_signal_connect(descarga, "decide-destination", G_CALLBACK(al_decidir_destino), estado);
  g_signal_connect(descarga, "failed", G_CALLBACK(al_fallar), estado);
  g_signal_connect(descarga, "finished", G_CALLBACK(al_terminar), estado);
}

void al_empezar(WebKitWebContext*, WebKitDownload* descarga, gpointer datos) {
  base::resguardar("download start", [&] { empezar(descarga, datos); });
}

}  // namespace

void conectar_descargas(WebKitWebContext* contexto_web, AplicacionGtk& app) {
  g_signal_connect(contexto_web, "download-started", G_CALLBACK(al_empezar), &app);
}

}  // namespace plataforma::gtk
