// The strict Base64 decoder alone, in memory, against coreutils `base64 -d` on the same file
// (reading it from the page cache and writing to /dev/null). The decoder runs as guardar_archivo
// uses it: the whole text checked, then decoded in pieces to a sink that drops them, as
// /dev/null does. The whole-result form is reported beside it: there the time goes mostly into
// the first touch of a fresh 192 MiB buffer. Runs alternate; medians.
// Usage: bench_base64 FILE [rounds]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/base64.h"
#include "mediana.h"

extern char** environ;

namespace {

bool coreutils(const char* archivo) {
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_addopen(&acciones, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  char programa[] = "base64";
  char opcion[] = "-d";
  std::string ruta = archivo;
  char* argv[] = {programa, opcion, ruta.data(), nullptr};
  pid_t pid;
  int error = posix_spawnp(&pid, "base64", &acciones, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&acciones);
  if (error != 0) return false;
  int estado = 0;
  waitpid(pid, &estado, 0);
  return WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [rounds]\n", argv[0]);
    return 2;
  }
  const int rondas = argc > 2 ? std::atoi(argv[2]) : 7;
  std::ifstream f(argv[1], std::ios::binary);
  const std::string texto((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());

  std::vector<double> ellos, nosotros, entero;
  std::size_t bytes = 0;
  for (int i = 0; i < rondas; ++i) {
    bool bien = true;
    ellos.push_back(banco::segundos([&] { bien = coreutils(argv[1]); }));
    if (!bien) {
      std::fprintf(stderr, "base64 -d failed\n");
      return 1;
    }
    nosotros.push_back(banco::segundos([&] {
      if (!base::comprobar_base64(texto)) std::abort();
      bytes = 0;
      auto r = base::decodificar_base64(texto, [&](std::string_view trozo) {
        bytes += trozo.size();
        return true;
      });
      if (!r) std::abort();
    }));
    entero.push_back(banco::segundos([&] {
      if (base::decodificar_base64(texto).valor().size() != bytes) std::abort();
    }));
  }
  const double e = banco::mediana(ellos), n = banco::mediana(nosotros), w = banco::mediana(entero);
  const double mb = static_cast<double>(texto.size()) / (1024 * 1024);
  std::printf("input %.0f MiB of Base64 (%zu bytes decoded), %d rounds\n", mb, bytes, rondas);
  std::printf("coreutils base64 -d: %7.3f s  %7.0f MiB/s\n", e, mb / e);
  std::printf("check + pieces:      %7.3f s  %7.0f MiB/s  ratio %.2f (target at least 1.5)\n", n, mb / n, e / n);
  std::printf("whole result:        %7.3f s  %7.0f MiB/s  ratio %.2f\n", w, mb / w, e / w);
  return 0;
}
