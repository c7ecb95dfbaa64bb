// The update offer: check the manifest, provide the verified installer, ask the user, and hand
// over to the installer; and its two entries, the update thread's loop and the page command.
//
// Threads: ofrecer_actualizacion blocks its caller through the network, the files and the user's
// answer, so it runs on the update thread or on a thread of the blocking pool, never on the main
// thread (whose event loop has to show the dialog) and never inside a worker task. At most one
// run is active in the process at a time: a caller that arrives while one runs waits for that
// run and receives its outcome, so two callers never show two dialogs or write one installer
// file together. The application handle must outlive every run.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "actualizacion/manifiesto.h"
#include "base/resultado.h"
#include "plataforma/aplicacion.h"

namespace morvela {

// Nothing to offer, the offered version's record (declined, or accepted and handed over), or an
// error text from any step.
using ResultadoOferta = base::Resultado<std::optional<Manifiesto>>;

// The two network steps of the flow. The real ones check the compiled-in manifest address and
// download into the product's update folder; the tests put their own in.
struct PasosOferta {
  std::function<base::Resultado<std::optional<Manifiesto>>()> consultar;
  std::function<base::Resultado<std::filesystem::path>(const Manifiesto&)> descargar;
};

PasosOferta pasos_reales();

ResultadoOferta ofrecer_actualizacion(plataforma::Aplicacion& app);
ResultadoOferta ofrecer_actualizacion(plataforma::Aplicacion& app, const PasosOferta& pasos);

// The offer dialog for a newer version: its title, its message paragraphs and its two buttons.
plataforma::Dialogo dialogo_oferta(const Manifiesto& manifiesto);

// The update thread's support-log line for an outcome.
std::string linea_de_oferta(const ResultadoOferta& resultado);

// The body of the update thread: the first run 20 s after it starts, each later one 21,600 s
// after the previous run ended. Never returns.
[[noreturn]] void bucle_actualizacion(plataforma::Aplicacion& app);

// The same schedule with its sleeping and its run put in from outside. `dormir` sleeps the
// calling thread for the whole seconds given and answers whether to go on; only a test's sleeper
// ever answers false.
using Dormir = std::function<bool(std::chrono::seconds)>;
void repetir_actualizaciones(const Dormir& dormir, const std::function<ResultadoOferta()>& ofrecer);

// Set-up's last step: has the platform start the update thread with the handle. A thread that
// cannot be started is logged and the shell goes on without scheduled checks.
void iniciar_hilo_actualizacion(plataforma::Aplicacion& app);

// The page command: runs the flow on the blocking pool and answers null, the record as a JSON
// object, or a rejection with the error text. Any thread; `responder` runs once, on the pool's
// thread (or at once on the caller's when the pool cannot take the job). Writes no log line.
void buscar_actualizacion(plataforma::Aplicacion& app, std::function<void(plataforma::RespuestaComando)> responder);
void buscar_actualizacion(std::function<ResultadoOferta()> ofrecer,
                          std::function<void(plataforma::RespuestaComando)> responder);

plataforma::RespuestaComando respuesta_de_oferta(const ResultadoOferta& resultado);

}  // namespace morvela
