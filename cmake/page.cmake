# The page: built by Vite into this build's own folder, then embedded (cmake/embed.cmake).

set(OSTREL_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(OSTREL_UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)

find_program(NPM npm REQUIRED)

# The page is built once into ui/dist for every build folder and the page's tests
# (scripts/build-page.sh runs Vite only when its sources changed); each build takes a copy.
add_custom_target(page_build
  COMMAND ${CMAKE_COMMAND} -E env NPM=${NPM} ${CMAKE_SOURCE_DIR}/scripts/build-page.sh
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${OSTREL_UI_DIST}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${OSTREL_UI_DIR}/dist ${OSTREL_UI_DIST}
  WORKING_DIRECTORY ${OSTREL_UI_DIR}
  COMMENT "Building the page"
  VERBATIM)

ostrel_embed(ostrel_page_assets FROM ${OSTREL_UI_DIST} FUNCTION ostrel::page_assets AFTER page_build)
