// Writing a whole buffer to a descriptor: the one loop that goes on after a short write or an
// interrupted call until every byte is out. Blocking, any thread; the descriptor stays the
// caller's and is left open.
#pragma once

#include <string_view>

namespace base {

// write(2) until all of `datos` is written: 0, or the errno of the call that failed.
int escribir_todo(int descriptor, std::string_view datos);

// The same over a connected socket with send(2) and MSG_NOSIGNAL, so that a peer that went away
// is the error EPIPE rather than a signal that ends the process.
int enviar_todo(int socket, std::string_view datos);

}  // namespace base
