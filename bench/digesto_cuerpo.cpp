// Times the updater's digest of a downloaded body held in memory, as step 8 of the download does
// it. Usage: bench_digesto_cuerpo FILE RUNS. Prints the digest, then one line per run with the
// seconds that run took; reading the file is not timed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "actualizacion/hex.h"
#include "base/sha256.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "uso: %s ARCHIVO VECES\n", argv[0]);
    return 2;
  }
  std::ifstream entrada(argv[1], std::ios::binary);
  const std::string cuerpo((std::istreambuf_iterator<char>(entrada)), std::istreambuf_iterator<char>());
  if (!entrada.eof() && entrada.fail()) return 1;
  const int veces = std::atoi(argv[2]);

  std::printf("%s\n", morvela::texto_hex(base::sha256(cuerpo)).c_str());
  for (int i = 0; i < veces; ++i) {
    const auto inicio = std::chrono::steady_clock::now();
    const auto resumen = base::sha256(cuerpo);
    const std::chrono::duration<double> tiempo = std::chrono::steady_clock::now() - inicio;
    // Using the result keeps the call from being optimised away.
    std::printf("%.6f %02x\n", tiempo.count(), resumen[0]);
  }
  return 0;
}
