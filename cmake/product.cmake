# The program's identity, the page's policy and the release update source, written once. The
# version is the project's (CMakeLists.txt). cmake/build_settings.cmake turns these into the
# program's header and a JSON file for scripts; the Windows resources take them from here too.

set(OSTREL_PRODUCT_NAME "Ostrel")
set(OSTREL_COMPANY "Ostrel")
set(OSTREL_DESCRIPTION "Ostrel — conecta tu negocio")
set(OSTREL_IDENTIFIER "io.ostrel.bridge")
set(OSTREL_PACKAGE "ostrel-desktop")
set(OSTREL_CONTENT_SECURITY_POLICY
    "default-src 'self'; style-src 'self' 'unsafe-inline'; connect-src 'self' http://127.0.0.1:8080 ipc: http://ipc.localhost")

# Only a release package updates from here (cmake/update.cmake).
set(OSTREL_RELEASE_ENDPOINT "https://downloads.ostrel.io/desktop/latest.json")
set(OSTREL_RELEASE_KEY_FILE "${CMAKE_SOURCE_DIR}/keys/ostrel-update.pub")

# Vite's development server (scripts/dev.sh), for OSTREL_DEV_SERVER builds.
set(OSTREL_DEV_SERVER_URL "http://127.0.0.1:5173/")
