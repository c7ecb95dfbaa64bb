// What the benchmarks' own custom schemes answer: a JSON text with the headers the command
// transport sends, CORS for the calling origin included, so that a page reads it as it reads a
// command's answer. Main thread, as every scheme request of the engine.
#pragma once

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <string>

inline void responder_json(WebKitURISchemeRequest* peticion, std::string cuerpo, const char* origen) {
  auto* propio = new std::string(std::move(cuerpo));
  GBytes* bytes = g_bytes_new_with_free_func(
      propio->data(), propio->size(), [](gpointer t) { delete static_cast<std::string*>(t); }, propio);
  g_autoptr(GInputStream) flujo = g_memory_input_stream_new_from_bytes(bytes);
  const auto largo = static_cast<gint64>(g_bytes_get_size(bytes));
  g_bytes_unref(bytes);
  g_autoptr(WebKitURISchemeResponse) respuesta = webkit_uri_scheme_response_new(flujo, largo);
  SoupMessageHeaders* cabeceras = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(cabeceras, "Content-Type", "application/json; charset=utf-8");
  soup_message_headers_append(cabeceras, "Cache-Control", "no-store");
  soup_message_headers_append(cabeceras, "Access-Control-Allow-Origin", origen != nullptr ? origen : "*");
  webkit_uri_scheme_response_set_http_headers(respuesta, cabeceras);
  webkit_uri_scheme_request_finish_with_response(peticion, respuesta);
}
