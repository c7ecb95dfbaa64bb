// Build-time generator: writes a file's bytes (optionally Brotli-compressed) as a C++ table
// so that the shell carries its page, logo, scripts and trusted roots without reading files.
#include <brotli/encode.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: morvela_incrustar plano|brotli SYMBOL INPUT OUTPUT.cpp\n";
    return 2;
  }
  const std::string modo = argv[1];
  const std::string simbolo = argv[2];
  std::ifstream entrada(argv[3], std::ios::binary);
  if (!entrada) {
    std::cerr << "cannot read " << argv[3] << "\n";
    return 1;
  }
  std::vector<unsigned char> datos((std::istreambuf_iterator<char>(entrada)), std::istreambuf_iterator<char>());
  const size_t tamano_original = datos.size();
  if (modo == "brotli") {
    std::vector<unsigned char> comprimido(BrotliEncoderMaxCompressedSize(datos.size()) + 16);
    size_t tamano = comprimido.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, datos.size(), datos.data(),
                               &tamano, comprimido.data())) {
      std::cerr << "brotli failed for " << argv[3] << "\n";
      return 1;
    }
    comprimido.resize(tamano);
    datos.swap(comprimido);
  } else if (modo != "plano") {
    std::cerr << "unknown mode " << modo << "\n";
    return 2;
  }
  std::ofstream salida(argv[4], std::ios::binary | std::ios::trunc);
  salida << "// Generated from " << argv[3] << " by morvela_incrustar. Do not edit.\n";
  salida << "#include <cstddef>\n\n";
  salida << "extern const unsigned char " << simbolo << "[];\n";
  salida << "extern const std::size_t " << simbolo << "_tamano;\n";
  salida << "extern const std::size_t " << simbolo << "_tamano_original;\n";
  salida << "alignas(16) const unsigned char " << simbolo << "[] = {";
  for (size_t i = 0; i < datos.size(); ++i) {
    if (i % 20 == 0) salida << "\n ";
    salida << ' ' << static_cast<unsigned>(datos[i]) << ',';
  }
  // A trailing zero lets plain-text tables be read as C strings; it is not counted.
  salida << "\n  0};\n";
  salida << "const std::size_t " << simbolo << "_tamano = " << datos.size() << ";\n";
  salida << "const std::size_t " << simbolo << "_tamano_original = " << tamano_original << ";\n";
  return salida ? 0 : 1;
}
