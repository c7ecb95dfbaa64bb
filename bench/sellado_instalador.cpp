// What the sealed copy costs at the installer's start, against the start check of an installer
// digested through its own open file, measured in the same run. Usage: bench_sellado_instalador
// FOLDER MEGAS RUNS. Writes an installer of MEGAS MiB of pseudo-random bytes into FOLDER, then
// for each run times both ways from the open to the digest, and reports the medians, their
// ratio, and the memory the copy holds: its own blocks and the growth of the system's shared
// memory while it is held.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/archivo_abierto.h"
#include "mediana.h"

namespace {

using Reloj = std::chrono::steady_clock;
using banco::mediana;

// Shmem of /proc/meminfo in KiB: where the pages of memory files are counted.
long memoria_compartida_kib() {
  std::ifstream meminfo("/proc/meminfo");
  std::string clave;
  long valor = 0;
  std::string unidad;
  while (meminfo >> clave >> valor >> unidad) {
    if (clave == "Shmem:") return valor;
  }
  return -1;
}

double segundos(Reloj::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "uso: %s CARPETA MEGAS VECES\n", argv[0]);
    return 2;
  }
  const std::filesystem::path ruta = std::filesystem::path(argv[1]) / "MorvelaLite_Setup_9.9.9.exe";
  const long megas = std::atol(argv[2]);
  const int veces = std::atoi(argv[3]);
  {
    std::ofstream archivo(ruta, std::ios::binary | std::ios::trunc);
    std::mt19937_64 azar(42);
    std::vector<std::uint64_t> trozo((1u << 20) / sizeof(std::uint64_t));
    for (long i = 0; i < megas; ++i) {
      for (auto& x : trozo) x = azar();
      archivo.write(reinterpret_cast<const char*>(trozo.data()), static_cast<std::streamsize>(1u << 20));
    }
  }
  std::filesystem::permissions(ruta, std::filesystem::perms::owner_all);

  std::vector<double> base;
  std::vector<double> sellada;
  long bloques_kib = 0;
  long crecimiento_kib = 0;
  for (int i = 0; i < veces; ++i) {
    {
      const auto inicio = Reloj::now();
      auto abierto = base::ArchivoAbierto::abrir(ruta);
      if (!abierto || !abierto.valor().sha256()) return 1;
      base.push_back(segundos(Reloj::now() - inicio));
    }
    {
      const long antes = memoria_compartida_kib();
      const auto inicio = Reloj::now();
      auto abierto = base::ArchivoAbierto::abrir(ruta);
      if (!abierto) return 1;
      auto copia = base::ArchivoAbierto::copia_sellada(abierto.valor());
      if (!copia) {
        std::fprintf(stderr, "%s\n", copia.error().c_str());
        return 1;
      }
      if (!copia.valor().sha256()) return 1;
      sellada.push_back(segundos(Reloj::now() - inicio));
      struct stat datos {};
      ::fstat(copia.valor().descriptor(), &datos);
      bloques_kib = static_cast<long>(datos.st_blocks) / 2;
      crecimiento_kib = memoria_compartida_kib() - antes;
    }
  }
  const double mb = mediana(base);
  const double ms = mediana(sellada);
  std::printf("instalador de %ld MiB, %d veces\n", megas, veces);
  std::printf("resumen por su descriptor (base): mediana %.4f s\n", mb);
  std::printf("copia sellada y su resumen:       mediana %.4f s (%.2fx la base)\n", ms, ms / mb);
  std::printf("memoria de la copia: %ld KiB en sus bloques, Shmem +%ld KiB mientras se tiene\n", bloques_kib,
              crecimiento_kib);
  return 0;
}
