/*
 * Tests leer_manifiesto and manifiesto_a_json on JSON bodies. One parameterized suite pairs bodies
 * that must read with the Manifiesto record expected. A second suite lists bodies for which the
 * reader must give an empty optional. A last test checks the writer's key order and that its text
 * reads back to the same record. Most bodies come from cuerpo_con, which supplies the three
 * required keys, so each case differs only in what it appends.
 */
#include "actualizacion/manifiesto.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using morvela::leer_manifiesto;
using morvela::Manifiesto;

// Sixty-four characters, the length of a hex SHA-256 digest. Other cases read "s" and "" as
// sha256, so the reader takes the field without checking its form.
const std::string DIGESTO(64, 'a');

// The record expected from cuerpo_con(""): bytes 0 and empty notas and publicada. An absent
// optional and an explicit "bytes":0 therefore compare equal (see bytes_cero).
Manifiesto manifiesto_minimo() { return Manifiesto{"1.0.1", "https://h/x.exe", DIGESTO, 0, "", ""}; }

// The required fields, then whatever `resto` adds inside the same object.
std::string cuerpo_con(const std::string& resto) {
  // resto goes right after sha256's closing quote and before the brace, so it must start with a
  // comma to add keys. cuerpo_con(",") leaves a trailing comma, which the unreadable suite expects
  // to be refused.
  return R"({"version":"1.0.1","url":"https://h/x.exe","sha256":")" + DIGESTO + "\"" + resto + "}";
}

struct CasoLeido {
  const char* nombre;
  std::string cuerpo;
  Manifiesto esperado;
};

// Prints the body rather than the name, so a failing case shows the exact JSON; test names come
// from nombre through the generator lambda.
void PrintTo(const CasoLeido& caso, std::ostream* salida) { *salida << caso.cuerpo; }

class ManifiestoLeido : public ::testing::TestWithParam<CasoLeido> {};

TEST_P(ManifiestoLeido, DaElRegistro) {
  // leer_manifiesto gives an optional; the ASSERT stops the test before an empty one is
  // dereferenced.
  const auto leido = leer_manifiesto(GetParam().cuerpo);
  ASSERT_TRUE(leido.has_value());
  EXPECT_EQ(*leido, GetParam().esperado);
}

// Takes the record by value and returns the changed copy, so manifiesto_minimo() can serve as the
// base of several cases.
Manifiesto con(Manifiesto m, std::uint64_t bytes, std::string notas, std::string publicada) {
  m.bytes = bytes;
  m.notas = std::move(notas);
  m.publicada = std::move(publicada);
  return m;
}

INSTANTIATE_TEST_SUITE_P(
    Casos, ManifiestoLeido,
    ::testing::Values(
        CasoLeido{"sin_opcionales", cuerpo_con(""), manifiesto_minimo()},
        CasoLeido{"completo", cuerpo_con(R"(,"bytes":123,"notas":"Arreglos","publicada":"2024-05-01")"),
                  con(manifiesto_minimo(), 123, "Arreglos", "2024-05-01")},
        CasoLeido{"bytes_maximo", cuerpo_con(R"(,"bytes":18446744073709551615)"),
                  con(manifiesto_minimo(), 18446744073709551615u, "", "")},
        CasoLeido{"bytes_cero", cuerpo_con(R"(,"bytes":0)"), manifiesto_minimo()},
        CasoLeido{"claves_ajenas_anidadas",
                  cuerpo_con(R"(,"extra":{"a":[1,{"version":null}],"b":{}},"lista":[[],[null,true,-1.5e3]],)"
                             R"("extra":"otra vez","Version":null,"x":-0,"y":1.0)"),
                  manifiesto_minimo()},
        CasoLeido{"blancos_alrededor", " \r\n\t" + cuerpo_con("") + "\n\n  \t\r", manifiesto_minimo()},
        CasoLeido{"orden_cualquiera",
                  R"({"sha256":")" + DIGESTO + R"(","notas":"n","url":"https://h/x.exe","version":"1.0.1"})",
                  con(manifiesto_minimo(), 0, "n", "")},
        CasoLeido{"escapes_y_textos_sin_recortar",
                  R"({"version":" v1\u002e1 ","url":"","sha256":"","notas":"\u00f1\n\ud83d\ude00"})",
                  Manifiesto{" v1.1 ", "", "", 0, "\xc3\xb1\n\xf0\x9f\x98\x80", ""}},
        CasoLeido{"clave_con_escape_es_la_misma", R"({"vers\u0069on":"2","url":"u","sha256":"s"})",
                  Manifiesto{"2", "u", "s", 0, "", ""}}),
    [](const auto& info) { return std::string(info.param.nombre); });

struct CasoIlegible {
  const char* nombre;
  std::string cuerpo;
};

void PrintTo(const CasoIlegible& caso, std::ostream* salida) { *salida << caso.cuerpo; }

class ManifiestoIlegible : public ::testing::TestWithParam<CasoIlegible> {};

// The body is also streamed as the failure message, so it shows next to the expectation that
// failed.
TEST_P(ManifiestoIlegible, NoDaNada) {
  EXPECT_FALSE(leer_manifiesto(GetParam().cuerpo).has_value()) << GetParam().cuerpo;
}

// Refused: any known key given twice, even with the same value; a wrong JSON type for any field,
// null for an optional included; a bytes number that is not a plain non-negative integer ("1.0",
// "1e3", "-0"); anything but JSON whitespace outside the object (BOM, NUL, form feed, no-break
// space, comment, a second value); broken UTF-8 or a lone surrogate escape; and a top level that
// is not an object. Keys match case-sensitively, so "Version" alone leaves version missing.
INSTANTIATE_TEST_SUITE_P(
    Casos, ManifiestoIlegible,
    ::testing::Values(
        CasoIlegible{"vacio", ""}, CasoIlegible{"solo_blancos", "  \n"},
        CasoIlegible{"falta_version", R"({"url":"u","sha256":"s"})"},
        CasoIlegible{"falta_url", R"({"version":"2","sha256":"s"})"},
        CasoIlegible{"falta_sha256", R"({"version":"2","url":"u"})"},
        CasoIlegible{"Version_mayuscula", R"({"Version":"2","url":"u","sha256":"s"})"},
        CasoIlegible{"clave_repetida_igual", cuerpo_con(R"(,"url":"https://h/x.exe")")},
        CasoIlegible{"opcional_repetido", cuerpo_con(R"(,"notas":"a","notas":"b")")},
        CasoIlegible{"notas_null", cuerpo_con(R"(,"notas":null)")},
        CasoIlegible{"publicada_numero", cuerpo_con(R"(,"publicada":20240501)")},
        CasoIlegible{"version_numero", R"({"version":2,"url":"u","sha256":"s"})"},
        CasoIlegible{"url_objeto", R"({"version":"2","url":{},"sha256":"s"})"},
        CasoIlegible{"sha256_lista", R"({"version":"2","url":"u","sha256":["s"]})"},
        CasoIlegible{"bytes_texto", cuerpo_con(R"(,"bytes":"12")")},
        CasoIlegible{"bytes_fraccion", cuerpo_con(R"(,"bytes":1.5)")},
        CasoIlegible{"bytes_uno_punto_cero", cuerpo_con(R"(,"bytes":1.0)")},
        CasoIlegible{"bytes_exponente", cuerpo_con(R"(,"bytes":1e3)")},
        CasoIlegible{"bytes_negativo", cuerpo_con(R"(,"bytes":-1)")},
        CasoIlegible{"bytes_menos_cero", cuerpo_con(R"(,"bytes":-0)")},
        CasoIlegible{"bytes_desborde", cuerpo_con(R"(,"bytes":18446744073709551616)")},
        CasoIlegible{"bytes_booleano", cuerpo_con(R"(,"bytes":true)")},
        CasoIlegible{"bytes_null", cuerpo_con(R"(,"bytes":null)")},
        CasoIlegible{"bom", "\xEF\xBB\xBF" + cuerpo_con("")}, CasoIlegible{"texto_detras", cuerpo_con("") + "x"},
        CasoIlegible{"segundo_objeto", cuerpo_con("") + "{}"},
        CasoIlegible{"nul_detras", cuerpo_con("") + std::string("\0{", 2)},
        CasoIlegible{"nul_delante", std::string("\0", 1) + cuerpo_con("")},
        CasoIlegible{"comentario", "/* c */" + cuerpo_con("")}, CasoIlegible{"coma_final", cuerpo_con(",")},
        CasoIlegible{"blanco_no_json_delante", "\f" + cuerpo_con("")},
        CasoIlegible{"nbsp_detras", cuerpo_con("") + "\xc2\xa0"}, CasoIlegible{"cortado", cuerpo_con("").substr(0, 30)},
        CasoIlegible{"utf8_roto", R"({"version":"2)"
                                  "\xff"
                                  R"(","url":"u","sha256":"s"})"},
        CasoIlegible{"surrogado_suelto", R"({"version":"\ud800","url":"u","sha256":"s"})"},
        CasoIlegible{"forma_de_lista", R"(["2","u","s"])"}, CasoIlegible{"texto_suelto", R"("2")"},
        CasoIlegible{"null_suelto", "null"}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST(ManifiestoAJson, ClavesEnElOrdenDelRegistroYVuelveALeerseIgual) {
  // The quote in version, the space in url, the uint64 maximum and a non-ASCII character with a
  // newline in notas test escaping and number range on both directions.
  const Manifiesto m{"2.0\"", "https://h/a b", DIGESTO, 18446744073709551615u, "l\u00ednea\n", ""};
  // dump() with no indent gives compact text with no blanks between tokens, which the literal
  // below relies on.
  const std::string texto = morvela::manifiesto_a_json(m).dump();
  // Keys follow the record's field order, and all six are written even when publicada is empty.
  // Non-ASCII text comes out as raw UTF-8 while the quote and newline are escaped.
  EXPECT_EQ(texto, R"({"version":"2.0\"","url":"https://h/a b","sha256":")" + DIGESTO +
                       R"(","bytes":18446744073709551615,"notas":"l)"
                       "\xc3\xad"
                       R"(nea\n","publicada":""})");
  // Reading the written text must give back every field unchanged, the uint64 maximum included.
  EXPECT_EQ(leer_manifiesto(texto), m);
}

}  // namespace
