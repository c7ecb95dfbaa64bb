// The two halves of a large call body over the command channel, each way measured against the
// other in one process, so that the choice between them rests on this machine's own costs: fresh
// memory (which the kernel clears) against the first touch of a memory file's small pages.
//
// UI side, a sealed memory file holding a save's JSON body: read whole into memory of our own
// that the kernel may back with huge pages, or mapped read-only (MAP_POPULATE); either way then
// parsed in place and its Base64 text checked, which is where a mapping's pages are first
// touched. Web side, the same text written into a new memory file: from a buffer of our own (one
// pass into fresh memory, then write()), or straight into the file's shared mapping with its
// pages populated first. Rounds alternate; medians in ms.
// Usage: bench_cuerpo_sellado [MiB of file content, 64] [rounds, 7]
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/escritura.h"
#include "base/json_argumentos.h"
#include "mediana.h"

namespace {

constexpr std::size_t PAGINA_GRANDE = std::size_t{2} << 20;

int archivo_con(const std::string& texto) {
  const int fd = ::memfd_create("banco", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0 || base::escribir_todo(fd, texto) != 0) std::abort();
  return fd;
}

// What the UI side does with the body once it is in memory: a wrong answer ends the benchmark.
void usar(std::string_view cuerpo, std::size_t largo_base64) {
  auto valor = base::analizar_json_en_sitio(cuerpo);
  if (!valor) std::abort();
  auto vista = base::texto_en_sitio(valor.valor()["base64"]);
  if (!vista || vista->size() != largo_base64 || !base::comprobar_base64(*vista)) std::abort();
}

double leer(int fd, std::size_t largo, std::size_t largo_base64) {
  return banco::segundos([&] {
    const std::size_t reservado = largo + PAGINA_GRANDE;
    void* mapa = ::mmap(nullptr, reservado, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapa == MAP_FAILED) std::abort();
    char* datos = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(mapa) + PAGINA_GRANDE - 1) &
                                          ~std::uintptr_t{PAGINA_GRANDE - 1});
    ::madvise(datos, largo, MADV_HUGEPAGE);
    for (std::size_t leido = 0; leido < largo;) {
      const ssize_t parte = ::pread(fd, datos + leido, largo - leido, static_cast<off_t>(leido));
      if (parte <= 0) std::abort();
      leido += static_cast<std::size_t>(parte);
    }
    usar({datos, largo}, largo_base64);
    ::munmap(mapa, reservado);
  });
}

double mapear(int fd, std::size_t largo, std::size_t largo_base64) {
  return banco::segundos([&] {
    void* mapa = ::mmap(nullptr, largo, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (mapa == MAP_FAILED) std::abort();
    usar({static_cast<const char*>(mapa), largo}, largo_base64);
    ::munmap(mapa, largo);
  });
}

// The web side's conversion stands here as a copy of the text, which the UTF-8 of an ASCII
// string is.
double desde_propio(const std::string& texto) {
  int fd = -1;
  const double s = banco::segundos([&] {
    const std::size_t reservado = texto.size() * 3 + 1;
    void* mapa = ::mmap(nullptr, reservado, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapa == MAP_FAILED) std::abort();
    ::madvise(mapa, reservado, MADV_HUGEPAGE);
    std::memcpy(mapa, texto.data(), texto.size());
    fd = ::memfd_create("banco", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0 || base::escribir_todo(fd, {static_cast<const char*>(mapa), texto.size()}) != 0) std::abort();
    ::munmap(mapa, reservado);
  });
  ::close(fd);
  return s;
}

double en_el_archivo(const std::string& texto) {
  int fd = -1;
  const double s = banco::segundos([&] {
    const std::size_t reservado = texto.size() * 3 + 1;
    fd = ::memfd_create("banco", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(reservado)) != 0) std::abort();
    void* mapa = ::mmap(nullptr, reservado, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapa == MAP_FAILED) std::abort();
    ::madvise(mapa, reservado, MADV_HUGEPAGE);
    ::madvise(mapa, texto.size(), MADV_POPULATE_WRITE);
    std::memcpy(mapa, texto.data(), texto.size());
    ::munmap(mapa, reservado);
    if (::ftruncate(fd, static_cast<off_t>(texto.size())) != 0) std::abort();
  });
  ::close(fd);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  const int rondas = argc > 2 ? std::atoi(argv[2]) : 7;
  const std::size_t largo_base64 = (mib << 20) / 3 * 4 + 4;
  std::string base64(largo_base64, 'A');
  base64.replace(base64.size() - 4, 4, "AA==");
  const std::string cuerpo = "{\"nombre\":\"banco.bin\",\"base64\":\"" + base64 + "\"}";
  const int fd = archivo_con(cuerpo);

  std::vector<double> leidos, mapeados, propios, directos;
  for (int r = 0; r < rondas; ++r) {
    if (r % 2 == 0) {
      leidos.push_back(leer(fd, cuerpo.size(), largo_base64));
      mapeados.push_back(mapear(fd, cuerpo.size(), largo_base64));
      propios.push_back(desde_propio(cuerpo));
      directos.push_back(en_el_archivo(cuerpo));
    } else {
      mapeados.push_back(mapear(fd, cuerpo.size(), largo_base64));
      leidos.push_back(leer(fd, cuerpo.size(), largo_base64));
      directos.push_back(en_el_archivo(cuerpo));
      propios.push_back(desde_propio(cuerpo));
    }
  }
  ::close(fd);
  std::printf("body of %zu MiB, %d rounds (medians):\n", cuerpo.size() >> 20, rondas);
  std::printf("  UI side, read into huge pages + parse + check: %.1f ms; mapped + parse + check: %.1f ms\n",
              banco::mediana(leidos) * 1000, banco::mediana(mapeados) * 1000);
  std::printf("  web side, own buffer + write: %.1f ms; straight into the file's mapping: %.1f ms\n",
              banco::mediana(propios) * 1000, banco::mediana(directos) * 1000);
  return 0;
}
