# Checks every scenarios/*.json before it is compiled in: a document that is not a JSON object,
# or a name the bridge cannot be asked for, fails the build here rather than at run time.
# Run as: cmake -DDIR=<scenarios folder> -P check_scenarios.cmake
file(GLOB files "${DIR}/*.json")
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "no scenario documents in ${DIR}")
endif()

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
endforeach()
