# The updater's endpoint, key and CA, compiled into ostrel_lib. A release package
# (OSTREL_RELEASE_PACKAGE) with empty values keeps the release ones (src/update_config.hpp);
# every other build points them at a loopback server and a throwaway key.

set(OSTREL_UPDATE_ENDPOINT "" CACHE STRING "Update manifest address (empty: the release endpoint)")
set(OSTREL_UPDATE_PUBKEY "" CACHE STRING "Base64 of a minisign public key file (empty: the release key)")
set(OSTREL_UPDATE_CA_FILE "" CACHE FILEPATH "A CA file the updater trusts (test builds)")

if(OSTREL_UPDATE_ENDPOINT)
  if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$" AND NOT OSTREL_UPDATE_ENDPOINT MATCHES "^https://")
    message(FATAL_ERROR "OSTREL_UPDATE_ENDPOINT must be an HTTPS address in a release build")
  endif()
  target_compile_definitions(ostrel_lib PRIVATE OSTREL_UPDATE_ENDPOINT="${OSTREL_UPDATE_ENDPOINT}")
endif()
if(OSTREL_UPDATE_PUBKEY)
  target_compile_definitions(ostrel_lib PRIVATE OSTREL_UPDATE_PUBKEY="${OSTREL_UPDATE_PUBKEY}")
endif()
if(OSTREL_UPDATE_CA_FILE)
  target_compile_definitions(ostrel_lib PRIVATE OSTREL_UPDATE_CA_FILE="${OSTREL_UPDATE_CA_FILE}")
endif()
if(OSTREL_RELEASE_PACKAGE)
  target_compile_definitions(ostrel_lib PRIVATE OSTREL_RELEASE_PACKAGE)
endif()
