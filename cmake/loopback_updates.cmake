# An update source on loopback for builds that are not release packages: a throwaway minisign
# key pair and a test CA with a certificate for 127.0.0.1, made at configure time into the build
# folder (never committed), and the updater pointed at an HTTPS server on 127.0.0.1:<port>.
#
# ostrel_loopback_updates(<folder name> <port> <out> [FOR_WINE]) fills build/<dir>/<folder name>/
# with the keys, the CA, the server's certificate and key, and settings.json, which tells a server
# (the tests', or scripts/serve-updates.mjs for `make run`) where each of them lies and where to
# listen; it sets <out>_ENDPOINT, <out>_PUBKEY and <out>_CA_FILE for the updater. FOR_WINE makes
# an RSA certificate for DNS:localhost alone, the one a program under Wine can check: Wine does
# not match IP addresses in certificates.

find_program(OSTREL_MINISIGN minisign REQUIRED)
find_program(OSTREL_OPENSSL openssl REQUIRED)

function(_loopback_run dir what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${dir}" RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "loopback updates: ${what} failed (${status}):\n${out}")
  endif()
endfunction()

function(ostrel_loopback_updates folder port out)
  cmake_parse_arguments(_loopback "FOR_WINE" "" "" ${ARGN})
  set(_updates_dir "${CMAKE_BINARY_DIR}/${folder}")
  if(_loopback_FOR_WINE)
    set(_host localhost)
    set(_names "DNS:localhost")
    set(_newkey rsa:2048)
  else()
    set(_host 127.0.0.1)
    set(_names "IP:127.0.0.1,DNS:localhost")
    set(_newkey ec -pkeyopt ec_paramgen_curve:prime256v1)
  endif()
  file(MAKE_DIRECTORY "${_updates_dir}")

  # Made once per build folder: a fresh configure keeps the pair the bundle was built with.
  if(NOT EXISTS "${_updates_dir}/update.key" OR NOT EXISTS "${_updates_dir}/update.pub")
    _loopback_run("${_updates_dir}" "minisign key pair" ${OSTREL_MINISIGN} -G -f -W -p update.pub -s update.key)
  endif()

  if(NOT EXISTS "${_updates_dir}/server.pem" OR NOT EXISTS "${_updates_dir}/ca.pem")
    file(WRITE "${_updates_dir}/server.ext"
         "basicConstraints=CA:FALSE\n"
         "keyUsage=digitalSignature,keyEncipherment\n"
         "extendedKeyUsage=serverAuth\n"
         "subjectAltName=${_names}\n")
    _loopback_run("${_updates_dir}" "test CA" ${OSTREL_OPENSSL} req -x509 -newkey ${_newkey}
                  -nodes -keyout ca.key -out ca.pem -days 3650 -subj "/CN=Ostrel loopback test CA")
    _loopback_run("${_updates_dir}" "server key" ${OSTREL_OPENSSL} req -newkey ${_newkey}
                  -nodes -keyout server.key -out server.csr -subj "/CN=${_host}")
    _loopback_run("${_updates_dir}" "server certificate" ${OSTREL_OPENSSL} x509 -req -in server.csr -CA ca.pem
                  -CAkey ca.key -CAcreateserial -out server.pem -days 3650 -extfile server.ext)
  endif()

  ostrel_base64_file("${_updates_dir}/update.pub" _updates_pubkey)
  set(_endpoint "https://${_host}:${port}/desktop/latest.json")
  set(${out}_ENDPOINT "${_endpoint}" PARENT_SCOPE)
  set(${out}_PUBKEY "${_updates_pubkey}" PARENT_SCOPE)
  set(${out}_CA_FILE "${_updates_dir}/ca.pem" PARENT_SCOPE)

  file(WRITE "${_updates_dir}/settings.json" "{
  \"endpoint\": \"${_endpoint}\",
  \"port\": ${port},
  \"version\": \"${PROJECT_VERSION}\",
  \"secretKey\": \"${_updates_dir}/update.key\",
  \"publicKey\": \"${_updates_dir}/update.pub\",
  \"caCert\": \"${_updates_dir}/ca.pem\",
  \"serverCert\": \"${_updates_dir}/server.pem\",
  \"serverKey\": \"${_updates_dir}/server.key\"
}
")
  message(STATUS "loopback updates: ${_endpoint}, keys in ${_updates_dir}")
endfunction()
