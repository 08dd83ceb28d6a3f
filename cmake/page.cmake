# The page: built by Vite into this build's own folder, then every file compressed with
# Brotli into a generated C++ source keyed by URL path.

set(OSTREL_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(OSTREL_UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
set(OSTREL_PAGE_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/page_assets.cpp)

if(CMAKE_CROSSCOMPILING)
  # The embedder runs here during the build, so it is built for this machine.
  find_program(OSTREL_HOST_CXX NAMES c++ g++ REQUIRED)
  set(OSTREL_EMBED ${CMAKE_BINARY_DIR}/host/ostrel-embed)
  add_custom_command(OUTPUT ${OSTREL_EMBED}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
    COMMAND ${OSTREL_HOST_CXX} -std=c++20 -O2 -o ${OSTREL_EMBED} ${CMAKE_SOURCE_DIR}/tools/embed/embed.cpp -lbrotlienc
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/embed/embed.cpp
    COMMENT "Building the page embedder for this machine"
    VERBATIM)
  add_custom_target(ostrel-embed DEPENDS ${OSTREL_EMBED})
else()
  add_executable(ostrel-embed ${CMAKE_SOURCE_DIR}/tools/embed/embed.cpp)
  target_link_libraries(ostrel-embed PRIVATE PkgConfig::BROTLI ostrel_warnings)
  set(OSTREL_EMBED ostrel-embed)
endif()

find_program(NPM npm REQUIRED)

# The page is built once into ui/dist for every build folder and the page's tests
# (scripts/build-page.sh runs Vite only when its sources changed); each build takes a copy, and the
# embedder rewrites the generated source only when a file changed.
add_custom_target(page_assets_gen
  COMMAND ${CMAKE_COMMAND} -E env NPM=${NPM} ${CMAKE_SOURCE_DIR}/scripts/build-page.sh
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${OSTREL_UI_DIST}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${OSTREL_UI_DIR}/dist ${OSTREL_UI_DIST}
  COMMAND ${OSTREL_EMBED} ${OSTREL_UI_DIST} ${OSTREL_PAGE_ASSETS_CPP}
  WORKING_DIRECTORY ${OSTREL_UI_DIR}
  BYPRODUCTS ${OSTREL_PAGE_ASSETS_CPP}
  COMMENT "Building the page and embedding it"
  VERBATIM)

add_dependencies(page_assets_gen ostrel-embed)
add_library(ostrel_page_assets STATIC ${OSTREL_PAGE_ASSETS_CPP})
add_dependencies(ostrel_page_assets page_assets_gen)
target_link_libraries(ostrel_page_assets PUBLIC shell_headers)
