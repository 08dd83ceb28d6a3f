# Data compiled into the programs: the page, the dev bridge's scenarios and the icons all go
# through ostrel_embed, one Brotli-compressed table per folder.

if(CMAKE_CROSSCOMPILING)
  # The embedder runs here during the build, so it is built for this machine.
  find_program(OSTREL_HOST_CXX NAMES c++ g++ REQUIRED)
  set(OSTREL_EMBED ${CMAKE_BINARY_DIR}/host/ostrel-embed)
  add_custom_command(OUTPUT ${OSTREL_EMBED}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
    COMMAND ${OSTREL_HOST_CXX} -std=c++20 -O2 -o ${OSTREL_EMBED} ${CMAKE_SOURCE_DIR}/tools/embed/embed.cpp -lbrotlienc
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/embed/embed.cpp
    COMMENT "Building the embedder for this machine"
    VERBATIM)
  add_custom_target(ostrel-embed DEPENDS ${OSTREL_EMBED})
else()
  add_executable(ostrel-embed ${CMAKE_SOURCE_DIR}/tools/embed/embed.cpp)
  target_link_libraries(ostrel-embed PRIVATE PkgConfig::BROTLI ostrel_warnings)
  set(OSTREL_EMBED ostrel-embed)
endif()

# ostrel_embed(<library> FROM <folder> FUNCTION <namespace::name> [AFTER <target>])
# Makes <library>, whose one function `std::span<const shell::EmbeddedAsset> <name>()` lists every
# file under <folder> by its path there ("/a/b.json"), Brotli-compressed. The folder is read on
# every build, after the AFTER target when it fills the folder; the source is rewritten only
# when a file changed, so nothing recompiles otherwise.
function(ostrel_embed library)
  cmake_parse_arguments(EMBED "" "FROM;FUNCTION;AFTER" "" ${ARGN})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/generated/${library}.cpp)
  add_custom_target(${library}_gen
    COMMAND ${OSTREL_EMBED} ${EMBED_FROM} ${source} ${EMBED_FUNCTION}
    BYPRODUCTS ${source}
    COMMENT "Embedding ${EMBED_FROM}"
    VERBATIM)
  add_dependencies(${library}_gen ostrel-embed)
  if(EMBED_AFTER)
    add_dependencies(${library}_gen ${EMBED_AFTER})
  endif()
  add_library(${library} STATIC ${source})
  add_dependencies(${library} ${library}_gen)
  target_link_libraries(${library} PUBLIC shell_headers)
endfunction()
