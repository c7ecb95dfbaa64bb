# morvela_incrustar(<out.cpp> <symbol> <file> [BROTLI])
# Turns a file into a C++ byte table at build time, compressed with Brotli when asked.
function(morvela_incrustar salida simbolo entrada)
  cmake_parse_arguments(ARG "BROTLI" "" "" ${ARGN})
  set(modo plano)
  if(ARG_BROTLI)
    set(modo brotli)
  endif()
  add_custom_command(OUTPUT "${salida}"
    COMMAND morvela_incrustar ${modo} "${simbolo}" "${entrada}" "${salida}"
    DEPENDS morvela_incrustar "${entrada}"
    COMMENT "Embedding ${entrada}"
    VERBATIM)
endfunction()
