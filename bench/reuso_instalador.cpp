// Times the installer download's reuse path: a verified installer of the offered version is
// already in the folder, so the operation reads it once, digests it and answers its path without
// any network traffic. Usage: bench_reuso_instalador FOLDER VERSION SHA256 RUNS. Prints the path
// answered, then one line per run with the seconds it took.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "actualizacion/instalador.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "uso: %s CARPETA VERSION SHA256 VECES\n", argv[0]);
    return 2;
  }
  // An address nobody serves: were the file not reused, the run would fail rather than download.
  const morvela::Manifiesto manifiesto{argv[2], "https://127.0.0.2:1/no-se-pide.exe", argv[3], 0, "", ""};
  const int veces = std::atoi(argv[4]);
  const auto primera = morvela::descargar_instalador(manifiesto, argv[1], std::chrono::seconds(5));
  if (!primera) {
    std::fprintf(stderr, "%s\n", primera.error().c_str());
    return 1;
  }
  std::printf("%s\n", primera.valor().c_str());
  for (int i = 0; i < veces; ++i) {
    const auto inicio = std::chrono::steady_clock::now();
    const auto ruta = morvela::descargar_instalador(manifiesto, argv[1], std::chrono::seconds(5));
    const std::chrono::duration<double> tiempo = std::chrono::steady_clock::now() - inicio;
    if (!ruta) return 1;
    std::printf("%.6f\n", tiempo.count());
  }
  return 0;
}
