// The shell's one way out of its window: hands web, mail and telephone addresses to the
// system's default handler. Runs on its caller's thread (the main thread).
#pragma once

#include <string_view>

namespace morvela {

void abrir_url_externa(std::string_view direccion);

}  // namespace morvela
