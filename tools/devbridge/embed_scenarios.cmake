# Writes a C++ source holding every scenarios/*.json as a string, named after its file.
# Run as: cmake -DDIR=<scenarios folder> -DOUT=<generated .cpp> -P embed_scenarios.cmake
# A document that is not a JSON object fails the build here rather than at run time.
file(GLOB files "${DIR}/*.json")
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "no scenario documents in ${DIR}")
endif()

set(entries "")
foreach(file IN LISTS files)
  get_filename_component(name "${file}" NAME_WE)
  if(NOT name MATCHES "^[a-z0-9]+(-[a-z0-9]+)*$")
    message(FATAL_ERROR "${file}: scenario names are lower-case words joined by hyphens")
  endif()
  file(READ "${file}" text)
  string(JSON type ERROR_VARIABLE json_error TYPE "${text}")
  if(json_error)
    message(FATAL_ERROR "${file}: not valid JSON: ${json_error}")
  endif()
  if(NOT type STREQUAL "OBJECT")
    message(FATAL_ERROR "${file}: a scenario document is a JSON object")
  endif()
  string(FIND "${text}" ")scenario\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file}: holds the raw-string delimiter )scenario\"")
  endif()
  string(APPEND entries "    {\"${name}\", R\"scenario(${text})scenario\"},\n")
endforeach()

list(LENGTH files count)
set(source "// Generated from tools/devbridge/scenarios/*.json by embed_scenarios.cmake; do not edit.
#include \"scenario_files.hpp\"

#include <array>

namespace devbridge {
namespace {
const std::array<ScenarioFile, ${count}> kFiles{{
${entries}}};
}  // namespace

std::span<const ScenarioFile> scenario_files() { return kFiles; }

}  // namespace devbridge
")
file(WRITE "${OUT}.tmp" "${source}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
