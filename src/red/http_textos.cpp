/*
 * Turns curl failures and HTTP error statuses into short English cause texts. causa_curl gives a
 * fixed sentence for the curl codes it knows and passes certificate failures to causa_certificado,
 * which decides by the X509 result and curl's error buffer. Any other code falls back to
 * curl_easy_strerror, with its first letter lowered and the buffer appended in parentheses.
 * frase_estado looks a status up in the FRASES table, and texto_error_estado builds on it for 4xx
 * and 5xx only.
 */
#include "red/http_textos.h"

#include <openssl/x509_vfy.h>

#include <cctype>

namespace red {

namespace {

// A status number and its reason phrase. frase_estado scans the table in order and takes the first
// match, so its order does not affect lookups.
struct Frase {
  long estado;
  const char* texto;
};

// The reason phrases of the IANA registry; a server's own phrase is never shown, so that an
// error text says the same whatever the server wrote.
constexpr Frase FRASES[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

// A certificate that failed its check. OpenSSL reports the chain's faults; the host name is
// checked by curl itself once the chain is good, so a good chain that still failed names
// another host.
std::string causa_certificado(long verificacion, std::string_view detalle) {
  // The listed X509 codes decide the sentence at once; only a result not listed here goes on to
  // the buffer test below.
  switch (verificacion) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return "the server's certificate has expired or is not valid yet";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return "the server's certificate is for another host";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      return "the server's certificate is not issued by a trusted root";
    default:
      break;
  }
  // A good or unspecified result can still reach this function; the buffer's mention of "subject
  // name" is then the only sign that the host check failed.
  if ((verificacion == X509_V_OK || verificacion == X509_V_ERR_UNSPECIFIED) &&
      detalle.find("subject name") != std::string_view::npos)
    return "the server's certificate is for another host";
  // Any other case gets the generic sentence, e.g. with detalle "x" it reads "the server's
  // certificate could not be verified (x)".
  std::string texto = "the server's certificate could not be verified";
  if (!detalle.empty()) texto += " (" + std::string(detalle) + ")";
  return texto;
}

// Lowers only the first byte, so that curl's capitalised message reads well after "…: "; an empty
// text comes back unchanged.
std::string minuscula_inicial(std::string texto) {
  if (!texto.empty()) texto[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(texto[0])));
  return texto;
}

}  // namespace

// The switch gives fixed texts that ignore `detalle`, except for certificate failures. A time-out
// reports the configured tiempo_total and not the time actually spent, e.g. 30000 gives "operation
// timed out after 30000 ms".
std::string causa_curl(CURLcode codigo, std::string_view detalle, std::chrono::milliseconds tiempo_total,
                       long verificacion) {
  switch (codigo) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "could not resolve the host name";
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "could not resolve the proxy's host name";
    case CURLE_COULDNT_CONNECT:
      return "could not connect to the server";
    case CURLE_OPERATION_TIMEDOUT:
      return "operation timed out after " + std::to_string(tiempo_total.count()) + " ms";
    case CURLE_PEER_FAILED_VERIFICATION:
      return causa_certificado(verificacion, detalle);
    case CURLE_SSL_CONNECT_ERROR:
      return "the TLS handshake failed";
    case CURLE_SSL_CACERT_BADFILE:
      return "the trusted root certificates could not be loaded";
    case CURLE_GOT_NOTHING:
      return "the server closed the connection without answering";
    case CURLE_PARTIAL_FILE:
      return "the connection closed before the whole body arrived";
    case CURLE_WEIRD_SERVER_REPLY:
      return "the server's answer is not valid HTTP";
    case CURLE_OUT_OF_MEMORY:
      return "out of memory";
    default:
      break;
  }
  // Fallback for every code not listed above: curl's own description, e.g. "Some text" becomes
  // "some text", followed by " (buffer)" when the buffer is not empty.
  std::string texto = minuscula_inicial(curl_easy_strerror(codigo));
  if (!detalle.empty()) texto += " (" + std::string(detalle) + ")";
  return texto;
}

// Linear scan of FRASES, e.g. 404 gives "404 Not Found" and 299, which is not in the table, gives
// "299".
std::string frase_estado(long estado) {
  for (const Frase& frase : FRASES) {
    if (frase.estado == estado) return std::to_string(estado) + " " + frase.texto;
  }
  return std::to_string(estado);
}

// Only 400–599 produce text, e.g. 503 with url u gives "HTTP status server error (503 Service
// Unavailable) for url (u)". A status of 200, 302 or 0 yields "".
std::string texto_error_estado(long estado, std::string_view url) {
  const char* clase = nullptr;
  if (estado >= 400 && estado <= 499) clase = "client error";
  if (estado >= 500 && estado <= 599) clase = "server error";
  if (clase == nullptr) return {};
  return std::string("HTTP status ") + clase + " (" + frase_estado(estado) + ") for url (" + std::string(url) + ")";
}

}  // namespace red
