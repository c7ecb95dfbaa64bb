// The HTTP client's own error texts: short English sentences. Internal to the client; plain
// functions, any thread.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <string>
#include <string_view>

namespace red {

// What failed, for a curl result other than CURLE_OK; `detalle` is curl's error buffer and
// `verificacion` the certificate check's X509 result (CURLINFO_SSL_VERIFYRESULT), which tells an
// unknown root from an expired certificate or one for another host.
std::string causa_curl(CURLcode codigo, std::string_view detalle, std::chrono::milliseconds tiempo_total,
                       long verificacion = 0);

// "404 Not Found"; the number alone for a status without a standard reason phrase.
std::string frase_estado(long estado);

// "HTTP status client error (404 Not Found) for url (…)" for 4xx, "server error" for 5xx, and
// "" for every other status.
std::string texto_error_estado(long estado, std::string_view url);

}  // namespace red
