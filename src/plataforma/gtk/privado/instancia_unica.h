// One instance per user session where there is no session bus to decide it: a lock and a Unix
// socket of our own in the user's runtime folder, both named after the application identifier.
// A later start finds the lock taken and hands its arguments and working folder over the
// socket. Starts with another runtime folder (another session) do not meet.
// Any thread; the primary's listener runs on a thread of its own for the life of the process.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/resultado.h"

namespace plataforma::gtk {

struct EntregaInstancia {
  std::vector<std::string> argumentos;
  std::string carpeta;
};

// Called on the listener's thread, once per hand-over that arrived whole.
using AlRecibirEntrega = std::function<void(EntregaInstancia)>;

enum class PapelInstancia { Primaria, Secundaria };

struct RutasInstancia {
  std::filesystem::path bloqueo;
  std::filesystem::path socket;
};
RutasInstancia rutas_instancia(const std::string& id_aplicacion);

// Primaria: this process holds the lock until it ends and listens for later starts.
// Secundaria: another process of this session holds it. An error when neither can be known.
base::Resultado<PapelInstancia> tomar_instancia_local(const std::string& id_aplicacion, AlRecibirEntrega al_recibir);

// A later start's hand-over: waits a bounded time for the primary, and reports nothing, as a
// later start ends the same way whether or not the primary heard it.
void entregar_a_instancia_local(const std::string& id_aplicacion, const EntregaInstancia& entrega);

// The hand-over on the wire: the folder and each argument, each ended by a NUL byte.
std::string codificar_entrega(const EntregaInstancia& entrega);
std::optional<EntregaInstancia> decodificar_entrega(std::string_view mensaje);

}  // namespace plataforma::gtk
