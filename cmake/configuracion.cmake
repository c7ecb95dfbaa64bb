# Derives every compiled-in value from the four configuration variables, and nothing else.

function(morvela_partir_origen origen prefijo)
  if(NOT origen MATCHES "^https://([a-z0-9.-]+|\\[[0-9a-f:.]+\\])(:([0-9]+))?$")
    message(FATAL_ERROR "${prefijo}: '${origen}' is not an https origin written as https://host[:port] in lower case")
  endif()
  set(${prefijo}_HOST "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

morvela_partir_origen("${MORVELA_ORIGEN_APP}" APP)
morvela_partir_origen("${MORVELA_ORIGEN_DESCARGAS}" DESCARGAS)
if(APP_HOST STREQUAL DESCARGAS_HOST)
  message(FATAL_ERROR "The web application and the download site must be on different hosts")
endif()
if(NOT MORVELA_ID_APLICACION MATCHES "^[A-Za-z][A-Za-z0-9_-]*(\\.[A-Za-z][A-Za-z0-9_-]*)+$")
  message(FATAL_ERROR "MORVELA_ID_APLICACION '${MORVELA_ID_APLICACION}' is not a reverse-domain identifier")
endif()

set(MORVELA_APP_HOST "${APP_HOST}")
set(MORVELA_APP_URL "${MORVELA_ORIGEN_APP}/")
set(MORVELA_HOST_DESCARGAS "${DESCARGAS_HOST}")
set(MORVELA_URL_MANIFIESTO "${MORVELA_ORIGEN_DESCARGAS}/descargas/windows/version.json")

# A test build makes its own root at configure time and trusts it alone; the servers of the
# tests present certificates issued by it.
set(MORVELA_DIR_PKI "${CMAKE_BINARY_DIR}/pki")
if(MORVELA_RAIZ_PRUEBAS)
  find_program(OPENSSL openssl REQUIRED)
  execute_process(COMMAND bash "${CMAKE_SOURCE_DIR}/tests/apoyo/hacer_pki.sh" "${MORVELA_DIR_PKI}"
                          "${APP_HOST}" "${DESCARGAS_HOST}"
                  RESULT_VARIABLE pki_rc)
  if(NOT pki_rc EQUAL 0)
    message(FATAL_ERROR "Could not make the test root in ${MORVELA_DIR_PKI}")
  endif()
  set(MORVELA_RAICES_TLS "${MORVELA_DIR_PKI}/raiz.pem" CACHE FILEPATH "" FORCE)
  set(MORVELA_RAICES_DE_PRUEBA 1)
else()
  set(MORVELA_RAICES_DE_PRUEBA 0)
endif()
if(NOT EXISTS "${MORVELA_RAICES_TLS}")
  message(FATAL_ERROR "MORVELA_RAICES_TLS: ${MORVELA_RAICES_TLS} does not exist")
endif()

configure_file("${CMAKE_SOURCE_DIR}/cmake/configuracion_generada.h.in"
               "${CMAKE_BINARY_DIR}/generado/configuracion_generada.h" @ONLY)
