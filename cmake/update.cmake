# Where this build's updater looks for releases and the key they must be signed with; the result
# lands in OSTREL_UPDATE_SOURCE_{ENDPOINT,PUBKEY,CA_FILE} for cmake/build_settings.cmake.
#
#   - end-to-end builds (OSTREL_E2E_UPDATES): the tests' loopback server (cmake/e2e.cmake);
#   - a source of your own: the cache variables below (a release package keeps the release key
#     unless OSTREL_UPDATE_PUBKEY names another);
#   - a release package: the production server and the release key (cmake/product.cmake);
#   - every other build: a loopback source of its own (cmake/local_updates.cmake).

set(OSTREL_UPDATE_ENDPOINT "" CACHE STRING "Update manifest address of a source of your own (empty: the build's default)")
set(OSTREL_UPDATE_PUBKEY "" CACHE STRING "Base64 of that source's minisign public key file (empty: the release key)")
set(OSTREL_UPDATE_CA_FILE "" CACHE FILEPATH "A CA file the updater trusts (test builds)")

function(ostrel_base64_file file out)
  execute_process(COMMAND base64 -w0 "${file}" OUTPUT_VARIABLE text OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR text STREQUAL "")
    message(FATAL_ERROR "cannot read ${file}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

ostrel_base64_file("${OSTREL_RELEASE_KEY_FILE}" OSTREL_RELEASE_PUBKEY)

if(OSTREL_E2E_UPDATES)
  include(${CMAKE_CURRENT_LIST_DIR}/e2e.cmake)
elseif(OSTREL_UPDATE_ENDPOINT)
  set(OSTREL_UPDATE_SOURCE_ENDPOINT "${OSTREL_UPDATE_ENDPOINT}")
  set(OSTREL_UPDATE_SOURCE_PUBKEY "${OSTREL_UPDATE_PUBKEY}")
  set(OSTREL_UPDATE_SOURCE_CA_FILE "${OSTREL_UPDATE_CA_FILE}")
  if(NOT OSTREL_UPDATE_PUBKEY)
    if(NOT OSTREL_RELEASE_PACKAGE)
      message(FATAL_ERROR "OSTREL_UPDATE_ENDPOINT needs OSTREL_UPDATE_PUBKEY in a build that is not a release package")
    endif()
    set(OSTREL_UPDATE_SOURCE_PUBKEY "${OSTREL_RELEASE_PUBKEY}")
  endif()
elseif(OSTREL_RELEASE_PACKAGE)
  set(OSTREL_UPDATE_SOURCE_ENDPOINT "${OSTREL_RELEASE_ENDPOINT}")
  set(OSTREL_UPDATE_SOURCE_PUBKEY "${OSTREL_RELEASE_PUBKEY}")
  if(OSTREL_UPDATE_PUBKEY)
    set(OSTREL_UPDATE_SOURCE_PUBKEY "${OSTREL_UPDATE_PUBKEY}")
  endif()
  set(OSTREL_UPDATE_SOURCE_CA_FILE "${OSTREL_UPDATE_CA_FILE}")
else()
  include(${CMAKE_CURRENT_LIST_DIR}/local_updates.cmake)
endif()

if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$" AND NOT OSTREL_UPDATE_SOURCE_ENDPOINT MATCHES "^https://")
  message(FATAL_ERROR "a release build updates over HTTPS only, not from ${OSTREL_UPDATE_SOURCE_ENDPOINT}")
endif()
