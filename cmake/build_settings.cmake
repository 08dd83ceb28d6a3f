# Writes this build's settings (cmake/product.cmake, the project's version, the updater source of
# cmake/update.cmake) once into generated/build_settings.hpp for the program and, with the same
# values, generated/build_settings.json for scripts (scripts/package.sh, bench/run.mjs).

set(OSTREL_DEV_URL "")
if(OSTREL_DEV_SERVER)
  set(OSTREL_DEV_URL "${OSTREL_DEV_SERVER_URL}")
endif()

# The values go into C++ and JSON string literals as they are.
foreach(name PRODUCT_NAME COMPANY DESCRIPTION IDENTIFIER PACKAGE CONTENT_SECURITY_POLICY RELEASE_ENDPOINT
             RELEASE_PUBKEY UPDATE_SOURCE_ENDPOINT UPDATE_SOURCE_PUBKEY UPDATE_SOURCE_CA_FILE DEV_URL)
  if(OSTREL_${name} MATCHES "[\"\\\\\n]")
    message(FATAL_ERROR "OSTREL_${name} may hold no quote, backslash or line break: ${OSTREL_${name}}")
  endif()
endforeach()

set(OSTREL_BUILD_SETTINGS_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.hpp.in ${OSTREL_BUILD_SETTINGS_DIR}/build_settings.hpp @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.json.in ${OSTREL_BUILD_SETTINGS_DIR}/build_settings.json @ONLY)
