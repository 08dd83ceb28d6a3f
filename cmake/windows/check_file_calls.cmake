# cmake -DLIST=<file with a ;-list of sources> -DSTAMP=<file> -P check_file_calls.cmake
# Fails, naming each place, when a source opens a file through the C runtime (see
# cmake/windows_file_calls.cmake); writes STAMP when none does.
file(READ ${LIST} _sources)
set(_found)
foreach(_src ${_sources})
  file(STRINGS ${_src} _lines REGEX "(^|[^A-Za-z0-9_])(fopen|freopen|fopen_s|_fsopen|_wfopen|_wfreopen|_wfsopen)[ \t]*\\(")
  foreach(_line ${_lines})
    string(STRIP "${_line}" _line)
    string(APPEND _found "\n  ${_src}: ${_line}")
  endforeach()
endforeach()
if(_found)
  message(FATAL_ERROR "A C runtime file open in the Windows program: msvcrt.dll refuses the \"x\" mode on Windows "
          "(Wine accepts it) and reads narrow names in the ANSI code page. Use CreateFileW with a wide name."
          "${_found}")
endif()
file(WRITE ${STAMP} "")
