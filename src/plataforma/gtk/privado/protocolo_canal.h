// What the two ends of the command channel say to each other: the shell's web process extension
// (extension_web/) and the UI process (canal.cpp, eventos.cpp). Constants only, so that the
// extension, which links none of the shell's libraries, can include it.
#pragma once

#include <fcntl.h>

namespace plataforma::gtk::protocolo_canal {

// A page's call, web process to UI process: the command's path and the document's origin (none
// when it could not be read), with the arguments' JSON text as the only descriptor.
inline constexpr const char* MENSAJE_LLAMADA = "morvela-canal";
inline constexpr const char* FORMATO_LLAMADA = "(sms)";
// Its reply: whether the answer resolves the page's promise, and the answer as JSON text.
inline constexpr const char* FORMATO_RESPUESTA = "(bs)";

// An event, UI process to web process, for the top-frame document of the page: the event's name,
// with the payload's JSON text followed by one NUL byte as the only descriptor.
inline constexpr const char* MENSAJE_EVENTO = "morvela-evento";
inline constexpr const char* FORMATO_EVENTO = "(s)";

// Every body travels in a memory file sealed so: once handed over, nobody can change it.
inline constexpr int SELLOS = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

}  // namespace plataforma::gtk::protocolo_canal
