# A build that updates itself from the end-to-end tests' loopback HTTPS server: build/<dir>/
# e2e-updates/ holds its throwaway keys, test CA and settings.json (cmake/loopback_updates.cmake).

set(OSTREL_E2E_UPDATE_PORT 18443 CACHE STRING "Loopback port of the end-to-end tests' update server")
include(${CMAKE_CURRENT_LIST_DIR}/loopback_updates.cmake)
ostrel_loopback_updates(e2e-updates ${OSTREL_E2E_UPDATE_PORT} OSTREL_UPDATE_SOURCE)
