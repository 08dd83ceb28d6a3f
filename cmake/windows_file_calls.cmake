# Before the Windows program is built, the sources compiled for it are read for C runtime file
# opens. mingw-w64 links the old msvcrt.dll, whose fopen refuses the exclusive "x" mode with
# EINVAL, and whose narrow names go through the ANSI code page ("José" names another file).
# Wine's msvcrt accepts both, so no test under Wine would notice: the build stops instead.
# Files are opened with CreateFileW and wide names; streams of a std::filesystem::path are wide.

set(_file_call_sources)
foreach(_target shell_core shell_windows ostrel_lib ostrel-desktop ostrel-bridge)
  get_target_property(_sources ${_target} SOURCES)
  get_target_property(_dir ${_target} SOURCE_DIR)
  foreach(_src ${_sources})
    if(NOT IS_ABSOLUTE ${_src})
      set(_src ${_dir}/${_src})
    endif()
    # Ours, not generated into the build folder.
    string(FIND "${_src}" "${CMAKE_SOURCE_DIR}/" _in_source)
    string(FIND "${_src}" "${CMAKE_BINARY_DIR}/" _in_build)
    if(_src MATCHES "\\.(cpp|hpp)$" AND _in_source EQUAL 0 AND NOT _in_build EQUAL 0)
      list(APPEND _file_call_sources ${_src})
    endif()
  endforeach()
endforeach()
file(GLOB_RECURSE _headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/shell/include/*.hpp
     ${CMAKE_SOURCE_DIR}/shell/src/windows/*.hpp ${CMAKE_SOURCE_DIR}/tools/devbridge/*.hpp)
file(GLOB _more_headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/shell/src/*.hpp ${CMAKE_SOURCE_DIR}/shell/src/updater/*.hpp
     ${CMAKE_SOURCE_DIR}/src/*.hpp)
list(APPEND _file_call_sources ${_headers} ${_more_headers})
list(REMOVE_DUPLICATES _file_call_sources)

set(_file_call_list ${CMAKE_BINARY_DIR}/windows-file-calls/sources.txt)
set(_file_call_stamp ${CMAKE_BINARY_DIR}/windows-file-calls/checked)
file(WRITE ${_file_call_list} "${_file_call_sources}")
add_custom_command(OUTPUT ${_file_call_stamp}
  COMMAND ${CMAKE_COMMAND} -DLIST=${_file_call_list} -DSTAMP=${_file_call_stamp}
          -P ${CMAKE_SOURCE_DIR}/cmake/windows/check_file_calls.cmake
  DEPENDS ${_file_call_sources} ${CMAKE_SOURCE_DIR}/cmake/windows/check_file_calls.cmake
  COMMENT "Checking the Windows sources for C runtime file opens"
  VERBATIM)
add_custom_target(windows_file_calls ALL DEPENDS ${_file_call_stamp})
foreach(_target shell_core ostrel-desktop ostrel-bridge)
  add_dependencies(${_target} windows_file_calls)
endforeach()
