// ruta_libre with the name and all 998 numbered names taken, against the floor of that work: one
// stat() for each of the same 999 names. Alternated runs, medians.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "main/archivo_libre.h"
#include "mediana.h"
#include "plataforma/sistema.h"

namespace fs = std::filesystem;

// An odd default round count keeps the median a measured time rather than the mean of two middle
// runs.
int main(int argc, char** argv) {
  const int rondas = argc > 1 ? std::atoi(argv[1]) : 31;
  std::string plantilla = (plataforma::carpeta_temporal() / "bench-ruta-libre-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so the string's own buffer is handed over and from then
  // on names the created folder.
  if (!::mkdtemp(plantilla.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path carpeta = plantilla;
  std::vector<fs::path> ocupadas = {carpeta / "informe.pdf"};
  // Together with the plain name these are 999 taken names, "informe (2).pdf" through "informe
  // (999).pdf".
  for (int i = 2; i <= 999; ++i) ocupadas.push_back(carpeta / ("informe (" + std::to_string(i) + ").pdf"));
  for (const auto& r : ocupadas) std::ofstream(r) << "x";
  // With every numbered name taken, the run expects the process id in the name, e.g. "informe
  // 4242.pdf" for pid 4242.
  const fs::path esperada = carpeta / ("informe " + std::to_string(::getpid()) + ".pdf");

  std::vector<double> base, libre;
  for (int i = 0; i < rondas; ++i) {
    base.push_back(banco::segundos([&] {
      struct stat datos;
      int vistas = 0;
      // Every name must stat, so the baseline never times fewer than 999 lookups.
      for (const auto& r : ocupadas) vistas += ::stat(r.c_str(), &datos) == 0;
      if (vistas != 999) std::abort();
    }));
    fs::path elegida;
    libre.push_back(banco::segundos([&] { elegida = morvela::ruta_libre(carpeta, "informe.pdf").valor(); }));
    if (elegida != esperada) std::abort();
    // Removing the answered path leaves each round facing the same folder.
    fs::remove(elegida);
  }
  fs::remove_all(carpeta);

  const double b = banco::mediana(base), l = banco::mediana(libre);
  std::printf("999 stat() (baseline): %8.3f ms\n", b * 1e3);
  std::printf("ruta_libre:            %8.3f ms  ratio %.2f\n", l * 1e3, l / b);
  return 0;
}
