# Every build that is not a release package (`make run`, dev, asan, bench) updates from a
# loopback source of its own, never from the production server: build/<dir>/local-updates/
# holds its throwaway keys, test CA and settings.json, and `make run` serves a next version
# there with scripts/serve-updates.mjs.

set(OSTREL_LOCAL_UPDATE_PORT 18444 CACHE STRING "Loopback port of the local update server of `make run`")
include(${CMAKE_CURRENT_LIST_DIR}/loopback_updates.cmake)
ostrel_loopback_updates(local-updates ${OSTREL_LOCAL_UPDATE_PORT} OSTREL_UPDATE_SOURCE)
if(WIN32)
  # The Windows program of this build runs under Wine in the tests: it reaches the Linux side's
  # files through drive Z:, and Wine does not match IP addresses in certificates (the test
  # certificate also names localhost).
  set(OSTREL_UPDATE_SOURCE_ENDPOINT "https://localhost:${OSTREL_LOCAL_UPDATE_PORT}/desktop/latest.json")
  set(OSTREL_UPDATE_SOURCE_CA_FILE "Z:${OSTREL_UPDATE_SOURCE_CA_FILE}")
endif()
