#include "actualizacion/oferta.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "actualizacion/archivos.h"
#include "actualizacion/consulta.h"
#include "actualizacion/hex.h"
#include "actualizacion/instalador.h"
#include "base/archivo_abierto.h"
#include "base/tareas.h"
#include "base/texto.h"
#include "nucleo/bitacora.h"
#include "nucleo/configuracion.h"
#include "plataforma/sistema.h"

namespace morvela {

namespace {

using plataforma::Aplicacion;
using plataforma::RespuestaComando;

constexpr std::chrono::seconds PRIMERA_ESPERA{20};
constexpr std::chrono::seconds ESPERA_ENTRE_CORRIDAS{21'600};

// The user's answer, handed over once from the main thread to the waiting flow.
class Buzon {
 public:
  void entregar(bool acepta) {
    {
      std::lock_guard cerrojo(mutex_);
      if (respuesta_) return;
      respuesta_ = acepta;
    }
    cambio_.notify_all();
  }
  bool esperar() {
    std::unique_lock cerrojo(mutex_);
    cambio_.wait(cerrojo, [this] { return respuesta_.has_value(); });
    return *respuesta_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cambio_;
  std::optional<bool> respuesta_;
};

// Held by the dialog's answer callback. When the platform drops the callback unrun (the dialog
// could not be shown, or the application went away first), the answer is "Después", so the flow
// never waits for an answer that cannot come.
class Entrega {
 public:
  explicit Entrega(std::shared_ptr<Buzon> buzon) : buzon_(std::move(buzon)) {}
  ~Entrega() { buzon_->entregar(false); }
  Entrega(const Entrega&) = delete;
  Entrega& operator=(const Entrega&) = delete;
  void operator()(bool acepta) const { buzon_->entregar(acepta); }

 private:
  std::shared_ptr<Buzon> buzon_;
};

// What the start is given: a sealed copy of the installer, digested after it was sealed, so that
// the bytes digested last are the bytes that start. The outcome is the copy, no copy when the
// file is not the user's alone or not the published one, or the error of a copy that could not
// be made.
struct Verificacion {
  std::optional<base::ArchivoAbierto> copia;
  std::optional<std::string> error;
};

Verificacion verificar_para_iniciar(const std::filesystem::path& ruta, std::string_view sha256) {
  const auto propio = abrir_propio(ruta);
  if (!propio) return {};
  auto copia = base::ArchivoAbierto::copia_sellada(propio.valor());
  if (!copia) return {std::nullopt, copia.error()};
  const auto resumen = copia.valor().sha256();
  if (!resumen || !mismo_resumen(*resumen, sha256)) return {};
  return {std::move(copia).valor(), std::nullopt};
}

bool preguntar(Aplicacion& app, const Manifiesto& manifiesto) {
  auto buzon = std::make_shared<Buzon>();
  {
    auto entrega = std::make_shared<Entrega>(buzon);
    app.mostrar_dialogo(dialogo_oferta(manifiesto), [entrega](bool acepta) { (*entrega)(acepta); });
  }
  return buzon->esperar();
}

ResultadoOferta correr(Aplicacion& app, const PasosOferta& pasos) {
  auto consulta = pasos.consultar();
  if (!consulta || !consulta.valor()) return consulta;
  const Manifiesto& manifiesto = *consulta.valor();

  auto instalador = pasos.descargar(manifiesto);
  if (!instalador) return base::fallo(instalador.error());

  if (!preguntar(app, manifiesto)) return consulta;

  // The file may have been changed while the dialog was open, and whoever may write it could
  // change it again after any digest of the file itself. It is checked once more now, copied
  // into sealed memory, and that copy is digested and started: nothing written to the file or
  // put under its name from here on is ever what starts. The installer still sees its own path
  // as argv[0].
  const auto verificado = verificar_para_iniciar(instalador.valor(), manifiesto.sha256);
  if (verificado.error) return base::fallo("No se pudo abrir el instalador: " + *verificado.error);
  if (!verificado.copia) {
    escribir_log("actualización: el instalador " + instalador.valor().string() +
                 " cambió después de verificarlo; no se inicia");
    return base::fallo(std::string(NO_COINCIDE));
  }
  auto iniciado = plataforma::sistema().iniciar_proceso(*verificado.copia, {"/ACTUALIZAR", "/RELANZAR"});
  if (!iniciado) return base::fallo("No se pudo abrir el instalador: " + iniciado.error());
  app.salir(0);
  return consulta;
}

// The run in progress, shared by its own caller and everyone who arrives while it runs.
struct Corrida {
  std::mutex mutex;
  std::condition_variable fin;
  std::optional<ResultadoOferta> resultado;
};

std::mutex mutex_en_curso;
std::shared_ptr<Corrida> en_curso;

// Ends the run for everyone who waits for it, even when the run itself did not come back.
class Publicacion {
 public:
  explicit Publicacion(std::shared_ptr<Corrida> corrida) : corrida_(std::move(corrida)) {}
  ~Publicacion() { publicar(base::fallo("La búsqueda de actualizaciones se interrumpió")); }
  Publicacion(const Publicacion&) = delete;
  Publicacion& operator=(const Publicacion&) = delete;

  void publicar(ResultadoOferta resultado) {
    if (!corrida_) return;
    {
      std::lock_guard cerrojo(mutex_en_curso);
      en_curso = nullptr;
    }
    {
      std::lock_guard cerrojo(corrida_->mutex);
      corrida_->resultado = std::move(resultado);
    }
    corrida_->fin.notify_all();
    corrida_ = nullptr;
  }

 private:
  std::shared_ptr<Corrida> corrida_;
};

}  // namespace

PasosOferta pasos_reales() {
  return {[] { return consultar_manifiesto(); }, [](const Manifiesto& m) { return descargar_instalador(m); }};
}

ResultadoOferta ofrecer_actualizacion(Aplicacion& app) { return ofrecer_actualizacion(app, pasos_reales()); }

ResultadoOferta ofrecer_actualizacion(Aplicacion& app, const PasosOferta& pasos) {
  // On the main thread the dialog could never be shown while the flow waits for its answer.
  if (app.es_hilo_principal())
    return base::fallo("La búsqueda de actualizaciones no puede correr en el hilo principal");

  auto propia = std::make_shared<Corrida>();
  std::shared_ptr<Corrida> ajena;
  {
    std::lock_guard cerrojo(mutex_en_curso);
    if (en_curso) ajena = en_curso;
    else en_curso = propia;
  }
  if (ajena) {
    // Someone else's run is on: its dialog is the one the user answers, so its outcome is ours.
    std::unique_lock cerrojo(ajena->mutex);
    ajena->fin.wait(cerrojo, [&] { return ajena->resultado.has_value(); });
    return *ajena->resultado;
  }

  Publicacion publicacion(propia);
  ResultadoOferta resultado = correr(app, pasos);
  publicacion.publicar(resultado);
  return resultado;
}

plataforma::Dialogo dialogo_oferta(const Manifiesto& manifiesto) {
  std::string mensaje = "Ya está lista la versión " + manifiesto.version + " de Morvela Lite para Windows (tienes la " +
                        std::string(VERSION) + ").";
  if (const std::string_view notas = base::recortar_blancos(manifiesto.notas); !notas.empty()) {
    mensaje.append("\n\n").append(notas);
  }
  mensaje.append(
      "\n\nAl actualizar, Morvela Lite se cierra, Windows pide permiso para instalar y el programa se vuelve a "
      "abrir solo.");
  return {"Actualización de Morvela Lite", std::move(mensaje), "Actualizar ahora", "Después"};
}

std::string linea_de_oferta(const ResultadoOferta& resultado) {
  if (!resultado) return "actualización: " + resultado.error();
  if (!resultado.valor()) return "actualización: al día";
  return "actualización: ofrecida la " + resultado.valor()->version;
}

void repetir_actualizaciones(const Dormir& dormir, const std::function<ResultadoOferta()>& ofrecer) {
  // The wait counts from the end of a run, the user's time at the dialog included: the checks
  // keep six hours apart rather than to a fixed grid.
  for (auto espera = PRIMERA_ESPERA; dormir(espera); espera = ESPERA_ENTRE_CORRIDAS) {
    escribir_log(linea_de_oferta(ofrecer()));
  }
}

void bucle_actualizacion(Aplicacion& app) {
  for (;;) {
    repetir_actualizaciones(
        [](std::chrono::seconds espera) {
          std::this_thread::sleep_for(espera);
          return true;
        },
        [&app] { return ofrecer_actualizacion(app); });
  }
}

void iniciar_hilo_actualizacion(Aplicacion& app) {
  auto iniciado = plataforma::sistema().iniciar_hilo("update thread", [&app] { bucle_actualizacion(app); });
  if (!iniciado) escribir_log("actualización: no se pudo iniciar el hilo de actualizaciones: " + iniciado.error());
}

RespuestaComando respuesta_de_oferta(const ResultadoOferta& resultado) {
  if (!resultado) return RespuestaComando::rechazo(resultado.error());
  if (!resultado.valor()) return RespuestaComando::exito(nullptr);
  // The page sees the record's keys in the record's order.
  return RespuestaComando::exito(manifiesto_a_json(*resultado.valor()));
}

void buscar_actualizacion(Aplicacion& app, std::function<void(RespuestaComando)> responder) {
  buscar_actualizacion([&app] { return ofrecer_actualizacion(app); }, std::move(responder));
}

void buscar_actualizacion(std::function<ResultadoOferta()> ofrecer, std::function<void(RespuestaComando)> responder) {
  // Shared, so that the answer can still be given here when the pool drops the job unrun.
  auto respuesta = std::make_shared<std::function<void(RespuestaComando)>>(std::move(responder));
  auto lanzado = base::tareas::lanzar_bloqueante(
      [ofrecer = std::move(ofrecer), respuesta] { (*respuesta)(respuesta_de_oferta(ofrecer())); });
  if (!lanzado) (*respuesta)(RespuestaComando::rechazo("No se pudo buscar la actualización: " + lanzado.error()));
}

}  // namespace morvela
