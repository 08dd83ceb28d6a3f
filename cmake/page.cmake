# The page: built by Vite into this build's own folder, then every file compressed with
# Brotli into a generated C++ source keyed by URL path.

set(OSTREL_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(OSTREL_UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
set(OSTREL_PAGE_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/page_assets.cpp)

add_executable(ostrel-embed ${CMAKE_SOURCE_DIR}/tools/embed/embed.cpp)
target_link_libraries(ostrel-embed PRIVATE PkgConfig::BROTLI ostrel_warnings)

find_program(NPM npm REQUIRED)

# Vite is quick, and its output names carry content hashes, so it runs on every build and the
# embedder rewrites the generated source only when a file changed.
add_custom_target(page_assets_gen
  COMMAND ${NPM} run --silent build -- --outDir ${OSTREL_UI_DIST} --emptyOutDir --logLevel warn
  COMMAND ostrel-embed ${OSTREL_UI_DIST} ${OSTREL_PAGE_ASSETS_CPP}
  WORKING_DIRECTORY ${OSTREL_UI_DIR}
  BYPRODUCTS ${OSTREL_PAGE_ASSETS_CPP}
  COMMENT "Building the page and embedding it"
  VERBATIM)

add_library(ostrel_page_assets STATIC ${OSTREL_PAGE_ASSETS_CPP})
add_dependencies(ostrel_page_assets page_assets_gen)
target_link_libraries(ostrel_page_assets PUBLIC shell_headers)
