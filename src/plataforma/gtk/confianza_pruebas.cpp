#include "privado/confianza_pruebas.h"

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "configuracion_generada.h"
#include "privado/gobjeto.h"

extern const unsigned char morvela_raices_tls[];
extern const std::size_t morvela_raices_tls_tamano;

#if MORVELA_CFG_RAICES_DE_PRUEBA
extern const unsigned char morvela_certificado_servidores_prueba[];
extern const std::size_t morvela_certificado_servidores_prueba_tamano;
#endif

namespace plataforma::gtk {

#if MORVELA_CFG_RAICES_DE_PRUEBA

namespace {

std::vector<GObjectPtr<GTlsCertificate>> raices_propias() {
  std::vector<GObjectPtr<GTlsCertificate>> raices;
  const std::string_view pem(reinterpret_cast<const char*>(morvela_raices_tls), morvela_raices_tls_tamano);
  constexpr std::string_view inicio = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view fin = "-----END CERTIFICATE-----";
  for (std::size_t desde = pem.find(inicio); desde != std::string_view::npos; desde = pem.find(inicio, desde)) {
    const std::size_t hasta = pem.find(fin, desde);
    if (hasta == std::string_view::npos) break;
    const std::string bloque(pem.substr(desde, hasta + fin.size() - desde));
    if (GTlsCertificate* raiz = g_tls_certificate_new_from_pem(bloque.c_str(), -1, nullptr)) {
      raices.push_back(GObjectPtr<GTlsCertificate>::adoptar(raiz));
    }
    desde = hasta;
  }
  return raices;
}

bool encadena_con_raiz_propia(GTlsCertificate* certificado, const char* host) {
  static const auto raices = raices_propias();
  auto identidad = GObjectPtr<GSocketConnectable>::adoptar(g_network_address_new(host, 443));
  for (const auto& raiz : raices) {
    if (g_tls_certificate_verify(certificado, identidad.get(), raiz.get()) == 0) return true;
  }
  return false;
}

// The DNS names and IP addresses of the certificate's subject alternative names.
std::vector<std::string> hosts_nombrados(GTlsCertificate* certificado) {
  std::vector<std::string> hosts;
  GPtrArray* nombres = nullptr;
  GPtrArray* direcciones = nullptr;
  g_object_get(certificado, "dns-names", &nombres, "ip-addresses", &direcciones, nullptr);
  if (nombres != nullptr) {
    for (guint i = 0; i < nombres->len; ++i) {
      gsize largo = 0;
      const auto* datos = static_cast<const char*>(g_bytes_get_data(static_cast<GBytes*>(nombres->pdata[i]), &largo));
      if (datos != nullptr) hosts.emplace_back(datos, largo);
    }
    g_ptr_array_unref(nombres);
  }
  if (direcciones != nullptr) {
    for (guint i = 0; i < direcciones->len; ++i) {
      gchar* texto = g_inet_address_to_string(static_cast<GInetAddress*>(direcciones->pdata[i]));
      hosts.emplace_back(texto);
      g_free(texto);
    }
    g_ptr_array_unref(direcciones);
  }
  return hosts;
}

// One exception per host and certificate: should the same pair fail again the error is real,
// and the engine reports it as it would without us. Answers whether the pair is new.
bool aceptar(WebKitWebContext* contexto, GTlsCertificate* certificado, const std::string& host) {
  static std::set<std::pair<std::string, std::string>> aceptados;
  gchar* pem = nullptr;
  g_object_get(certificado, "certificate-pem", &pem, nullptr);
  const bool nuevo = aceptados.emplace(host, pem ? pem : "").second;
  g_free(pem);
  if (nuevo) webkit_web_context_allow_tls_certificate_for_host(contexto, certificado, host.c_str());
  return nuevo;
}

// The certificate of the test's own servers, accepted before the first load for every host it
// names. Met first in a load, it would be refused and the load made again; but now and then the
// engine reports that refusal as a cancelled load instead of a certificate error, and the load
// that the shell asked for is then lost without a trace.
void aceptar_servidores_de_prueba(WebKitWebContext* contexto) {
  const std::string pem(reinterpret_cast<const char*>(morvela_certificado_servidores_prueba),
                        morvela_certificado_servidores_prueba_tamano);
  auto certificado = GObjectPtr<GTlsCertificate>::adoptar(g_tls_certificate_new_from_pem(pem.c_str(), -1, nullptr));
  if (!certificado) return;
  for (const std::string& host : hosts_nombrados(certificado.get())) {
    if (encadena_con_raiz_propia(certificado.get(), host.c_str())) aceptar(contexto, certificado.get(), host);
  }
}

gboolean al_fallar_tls(WebKitWebView* vista, gchar* uri_fallida, GTlsCertificate* certificado,
                       GTlsCertificateFlags, gpointer) {
  GUri* partes = g_uri_parse(uri_fallida, G_URI_FLAGS_ENCODED, nullptr);
  if (!partes) return FALSE;
  const std::string host = g_uri_get_host(partes) ? g_uri_get_host(partes) : "";
  g_uri_unref(partes);
  if (host.empty() || !encadena_con_raiz_propia(certificado, host.c_str())) return FALSE;

  WebKitWebContext* contexto = webkit_web_view_get_context(vista);
  if (!aceptar(contexto, certificado, host)) return FALSE;
  // The engine reports no certificate error of a sub-frame or sub-resource, so the other hosts
  // the certificate names are accepted now too: a frame of one of them would otherwise fail.
  for (const std::string& otro : hosts_nombrados(certificado)) {
    if (otro != host && encadena_con_raiz_propia(certificado, otro.c_str())) aceptar(contexto, certificado, otro);
  }
  // The failed load still finishes after this handler; the new one starts after it.
  struct Recarga {
    GObjectPtr<WebKitWebView> vista;
    std::string uri;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer datos) -> gboolean {
        auto* recarga = static_cast<Recarga*>(datos);
        webkit_web_view_load_uri(recarga->vista.get(), recarga->uri.c_str());
        return G_SOURCE_REMOVE;
      },
      new Recarga{GObjectPtr<WebKitWebView>::compartir(vista), uri_fallida},
      [](gpointer datos) { delete static_cast<Recarga*>(datos); });
  return TRUE;
}

}  // namespace

void confiar_en_raices_de_prueba(WebKitWebView* vista) {
  aceptar_servidores_de_prueba(webkit_web_view_get_context(vista));
  g_signal_connect(vista, "load-failed-with-tls-errors", G_CALLBACK(al_fallar_tls), nullptr);
}

#else

void confiar_en_raices_de_prueba(WebKitWebView*) {}

#endif

}  // namespace plataforma::gtk
