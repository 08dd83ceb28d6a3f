# A build that updates itself from a loopback HTTPS server, for the end-to-end tests: a throwaway
# minisign key pair and a test CA with a certificate for 127.0.0.1, made here at configure time
# into the build folder (never committed), and the updater pointed at them.
#
# build/<dir>/e2e-updates/ then holds the keys, the CA, the server's certificate and key, and
# settings.json, which tells the tests where each of them lies and where to listen.

set(OSTREL_E2E_UPDATE_PORT 18443 CACHE STRING "Loopback port of the end-to-end tests' update server")

find_program(OSTREL_MINISIGN minisign REQUIRED)
find_program(OSTREL_OPENSSL openssl REQUIRED)

set(_e2e_dir "${CMAKE_BINARY_DIR}/e2e-updates")
file(MAKE_DIRECTORY "${_e2e_dir}")

function(_e2e_run what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${_e2e_dir}" RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "e2e updates: ${what} failed (${status}):\n${out}")
  endif()
endfunction()

# Made once per build folder: a fresh configure keeps the pair the bundle was built with.
if(NOT EXISTS "${_e2e_dir}/update.key" OR NOT EXISTS "${_e2e_dir}/update.pub")
  _e2e_run("minisign key pair" ${OSTREL_MINISIGN} -G -f -W -p update.pub -s update.key)
endif()

if(NOT EXISTS "${_e2e_dir}/server.pem" OR NOT EXISTS "${_e2e_dir}/ca.pem")
  file(WRITE "${_e2e_dir}/server.ext"
       "basicConstraints=CA:FALSE\n"
       "keyUsage=digitalSignature,keyEncipherment\n"
       "extendedKeyUsage=serverAuth\n"
       "subjectAltName=IP:127.0.0.1,DNS:localhost\n")
  _e2e_run("test CA" ${OSTREL_OPENSSL} req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes
           -keyout ca.key -out ca.pem -days 3650 -subj "/CN=Ostrel e2e test CA")
  _e2e_run("server key" ${OSTREL_OPENSSL} req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes
           -keyout server.key -out server.csr -subj "/CN=127.0.0.1")
  _e2e_run("server certificate" ${OSTREL_OPENSSL} x509 -req -in server.csr -CA ca.pem -CAkey ca.key
           -CAcreateserial -out server.pem -days 3650 -extfile server.ext)
endif()

execute_process(COMMAND base64 -w0 "${_e2e_dir}/update.pub" OUTPUT_VARIABLE _e2e_pubkey
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _e2e_status)
if(NOT _e2e_status EQUAL 0 OR _e2e_pubkey STREQUAL "")
  message(FATAL_ERROR "e2e updates: cannot read ${_e2e_dir}/update.pub")
endif()

# Normal variables shadow the cache options of cmake/update.cmake for this build only.
set(OSTREL_UPDATE_ENDPOINT "https://127.0.0.1:${OSTREL_E2E_UPDATE_PORT}/desktop/latest.json")
set(OSTREL_UPDATE_PUBKEY "${_e2e_pubkey}")
set(OSTREL_UPDATE_CA_FILE "${_e2e_dir}/ca.pem")

file(WRITE "${_e2e_dir}/settings.json" "{
  \"endpoint\": \"${OSTREL_UPDATE_ENDPOINT}\",
  \"port\": ${OSTREL_E2E_UPDATE_PORT},
  \"version\": \"${PROJECT_VERSION}\",
  \"secretKey\": \"${_e2e_dir}/update.key\",
  \"publicKey\": \"${_e2e_dir}/update.pub\",
  \"caCert\": \"${_e2e_dir}/ca.pem\",
  \"serverCert\": \"${_e2e_dir}/server.pem\",
  \"serverKey\": \"${_e2e_dir}/server.key\"
}
")
message(STATUS "e2e updates: ${OSTREL_UPDATE_ENDPOINT}, keys in ${_e2e_dir}")
