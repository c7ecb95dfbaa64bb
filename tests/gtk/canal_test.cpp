// How the command channel reads a body: only from a memory file its sender sealed, whole, and
// never past the cap.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/json_argumentos.h"
#include "privado/canal_cuerpo.h"

namespace plataforma::gtk::detalle {
namespace {

constexpr int TODOS = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

// A memory file holding `texto`, with `sellos` added; closed when the test ends.
class Archivo {
 public:
  // The file is created with MFD_ALLOW_SEALING because F_ADD_SEALS fails on a memory file made
  // without it. The write leaves the file offset at the end, yet every successful case expects the
  // whole text back.
  Archivo(const std::string& texto, int sellos) : fd_(::memfd_create("prueba-canal", MFD_CLOEXEC | MFD_ALLOW_SEALING)) {
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::write(fd_, texto.data(), texto.size()), static_cast<ssize_t>(texto.size()));
    // When sellos is 0 no seal is added at all, which is how the "sin sellar" case gets a file
    // with no seals.
    if (sellos != 0) {
      EXPECT_EQ(::fcntl(fd_, F_ADD_SEALS, sellos), 0);
    }
  }
  // Each loop iteration builds its own Archivo, so the descriptor closes only after that case's
  // read and checks are done.
  ~Archivo() { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// tope is inclusive. "12345678" is 8 bytes and is read under a cap of 8, while "123456789" is 9
// bytes and is refused with a message naming the cap. A file missing only the grow seal or only
// the write seal gets the same message as an unsealed one.
TEST(CanalCuerpo, LeeSoloUnArchivoSelladoYNuncaPasadoElTope) {
  const std::string ilegible =
      "invalid args for command `guardar_archivo`: the body could not be read: "
      "it is not a sealed memory file";
  // leido is the expected outcome; error is the exact message expected when the read fails and is
  // unused when it succeeds.
  struct Caso {
    const char* nombre;
    std::string texto;
    int sellos;
    std::size_t tope;
    bool leido;
    std::string error;
  };
  const Caso casos[] = {
      {"sellado", "{\"nombre\":\"a\"}", TODOS, 1024, true, ""},
      {"vacio", "", TODOS, 1024, true, ""},
      {"justo el tope", "12345678", TODOS, 8, true, ""},
      {"un byte de mas", "123456789", TODOS, 8, false,
       "invalid args for command `guardar_archivo`: the body is larger than 8 bytes"},
      {"sin sellar", "{}", 0, 1024, false, ilegible},
      {"que aun puede crecer", "{}", F_SEAL_SHRINK | F_SEAL_WRITE, 1024, false, ilegible},
      {"que aun puede escribirse", "{}", F_SEAL_SHRINK | F_SEAL_GROW, 1024, false, ilegible},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    Archivo archivo(caso.texto, caso.sellos);
    const auto leido = leer_cuerpo_sellado(archivo.fd(), "guardar_archivo", caso.tope);
    // The ASSERT stops the case before valor() or error() is used on the wrong side. When a read
    // fails unexpectedly, the streamed text shows why.
    ASSERT_EQ(leido.ok(), caso.leido) << (leido ? "" : leido.error());
    if (leido) {
      EXPECT_EQ(leido.valor()->texto(), caso.texto);
    } else {
      EXPECT_EQ(leido.error(), caso.error);
    }
  }
}

// A pipe carries the bytes but cannot be sealed, so it gets the same unreadable-body message. For
// -1 only the fixed prefix is checked, because the rest of that message is not pinned by this
// test.
TEST(CanalCuerpo, NoLeeLoQueNoEsUnArchivoEnMemoria) {
  int tubo[2];
  ASSERT_EQ(::pipe(tubo), 0);
  ASSERT_EQ(::write(tubo[1], "{}", 2), 2);
  // Both ends of the pipe are still open during the read; they are closed only afterwards.
  const auto de_tubo = leer_cuerpo_sellado(tubo[0], "version", 1024);
  ::close(tubo[0]);
  ::close(tubo[1]);
  ASSERT_FALSE(de_tubo);
  EXPECT_EQ(de_tubo.error(),
            "invalid args for command `version`: the body could not be read: it is not a sealed memory file");

  const auto de_cerrado = leer_cuerpo_sellado(-1, "version", 1024);
  ASSERT_FALSE(de_cerrado);
  EXPECT_EQ(de_cerrado.error().rfind("invalid args for command `version`: the body could not be read: ", 0), 0u);
}

// A body of 9 MiB plus 7 bytes, with a marker letter every 4093 bytes. Because 4093 is not a power
// of two, the markers fall at shifting offsets in any power-of-two block, so a dropped or
// misplaced chunk breaks the comparison.
TEST(CanalCuerpo, UnCuerpoDeMuchosMegasLlegaEntero) {
  std::string texto(9 * 1024 * 1024 + 7, 'A');
  // For example, i = 0 gives 'a', and i = 4093 gives 'a' + 4093 % 26 = 'a' + 11 = 'l'.
  for (std::size_t i = 0; i < texto.size(); i += 4093) texto[i] = static_cast<char>('a' + i % 26);
  Archivo archivo(texto, TODOS);
  // The cap is 1 GiB, so the cap plays no part in this case.
  const auto leido = leer_cuerpo_sellado(archivo.fd(), "guardar_archivo", std::size_t{1} << 30);
  ASSERT_TRUE(leido) << leido.error();
  // EXPECT_TRUE on == is used so that a failure does not print two 9 MiB strings.
  EXPECT_TRUE(leido.valor()->texto() == texto);
}

// A body's arguments are read where the body lies: a file's Base64 text stays in the body's
// memory, which the value's user keeps, and outlives the descriptor. A call of the layer's own
// facilities, which may hand a value on as it is, gets its own copies.
TEST(CanalCuerpo, LosTextosLargosSeQuedanEnElCuerpoLeido) {
  const std::string base64(9 * 1024 * 1024, 'A');
  const std::string texto = "{\"nombre\":\"a.bin\",\"base64\":\"" + base64 + "\"}";
  // The lambda runs at once, and the memory file closes when it returns. Every check below
  // therefore reads a body whose descriptor is already gone.
  auto cuerpo = [&] {
    Archivo archivo(texto, TODOS);
    return leer_cuerpo_sellado(archivo.fd(), "guardar_archivo", std::size_t{1} << 30);
  }();
  ASSERT_TRUE(cuerpo) << cuerpo.error();
  const std::string_view leido = cuerpo.valor()->texto();

  auto argumentos = argumentos_sellados(*cuerpo.valor(), "guardar_archivo");
  ASSERT_TRUE(argumentos) << argumentos.error();
  // Pointer equality shows the view lies inside the read body, at the offset where the Base64 text
  // starts within the JSON, rather than in a copy.
  const auto vista = base::texto_en_sitio(argumentos.valor()["base64"]);
  ASSERT_TRUE(vista.has_value());
  EXPECT_EQ(vista->data(), leido.data() + texto.find(base64));
  EXPECT_TRUE(*vista == base64);
  EXPECT_EQ(argumentos.valor()["nombre"], "a.bin");

  // For this command only the content of the value is compared, not where it lies.
  auto de_la_capa = argumentos_sellados(*cuerpo.valor(), "evento:emitir");
  ASSERT_TRUE(de_la_capa) << de_la_capa.error();
  EXPECT_TRUE(de_la_capa.valor()["base64"] == base64);
}

// An empty body gives an empty object. The 300 unclosed brackets are not JSON text either, yet the
// expected error is the depth one, with 256 as the limit.
TEST(CanalCuerpo, LosArgumentosConLosTextosDelTransporte) {
  struct Caso {
    const char* nombre;
    std::string texto;
    std::string error;  // empty: read
  };
  const Caso casos[] = {
      {"sin cuerpo", "", ""},
      {"no es JSON", "{\"a\":", "invalid args for command `registrar`: the body is not JSON text"},
      {"demasiado hondo", std::string(300, '['),
       "invalid args for command `registrar`: the body is nested deeper than 256 levels"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    Archivo archivo(caso.texto, TODOS);
    const auto cuerpo = leer_cuerpo_sellado(archivo.fd(), "registrar", 1024);
    ASSERT_TRUE(cuerpo) << cuerpo.error();
    const auto argumentos = argumentos_sellados(*cuerpo.valor(), "registrar");
    ASSERT_EQ(argumentos.ok(), caso.error.empty());
    if (argumentos) {
      // The only case that succeeds here is the empty body, which yields an empty object.
      EXPECT_EQ(argumentos.valor(), nlohmann::json::object());
    } else {
      EXPECT_EQ(argumentos.error(), caso.error);
    }
  }
}

}  // namespace
}  // namespace plataforma::gtk::detalle
