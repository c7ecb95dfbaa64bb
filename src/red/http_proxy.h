// Which proxy a request of the HTTP client takes, from the standard environment variables
// alone. Internal to the client; reads the environment, any thread.
#pragma once

#include <string>
#include <string_view>

namespace red {

struct ProxyElegido {
  std::string proxy;      // "" for a direct connection
  std::string sin_proxy;  // NO_PROXY's list, "" when unset
};

// For a URL of scheme "http" or "https": <scheme>_proxy, else ALL_PROXY, and NO_PROXY, each
// read in lower case first and then in upper case. An empty variable counts as unset.
ProxyElegido proxy_del_entorno(std::string_view esquema);

}  // namespace red
