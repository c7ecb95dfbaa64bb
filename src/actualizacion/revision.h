// What a read manifest offers: nothing unless its version is newer than the shell's, and then
// only with an installer address on the download site and a well-formed digest. Pure, any thread.
#pragma once

#include <optional>
#include <string_view>

#include "actualizacion/manifiesto.h"
#include "base/resultado.h"
#include "nucleo/configuracion.h"
#include "web/url.h"

namespace morvela {

// Nothing for a version that is not newer (an old manifest is never checked further); the
// record unchanged for a newer one that passes; otherwise the reason as an error text. The host
// is the download site's; tests give another to try domain names in a build on an IP address.
base::Resultado<std::optional<Manifiesto>> revisar_manifiesto(Manifiesto manifiesto,
                                                              std::string_view host = HOST_DESCARGAS);

// The installer's address as the check reads it: the parsed address when it is https on `host`,
// else the answer for the manifest (the parser's failure text, or the address sentence). Port,
// credentials, path, query and fragment do not matter.
base::Resultado<web::Url> revisar_direccion(std::string_view url, std::string_view host = HOST_DESCARGAS);

}  // namespace morvela
