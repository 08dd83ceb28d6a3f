# The Windows program, cross-built with mingw-w64 (cmake/windows-toolchain.cmake, `make windows`).
# Its libraries were built into <build>/deps/prefix by scripts/windows-libs.sh from Debian's
# source packages; here they get the target names the rest of the build already links to.
# /usr/include is never on the include path: the header-only libraries were copied there too.

set(OSTREL_WIN_DEPS ${CMAKE_BINARY_DIR}/deps/prefix)
if(NOT EXISTS ${OSTREL_WIN_DEPS}/lib/libsodium.a OR NOT EXISTS ${OSTREL_WIN_DEPS}/lib/libbrotlidec.a)
  message(FATAL_ERROR "The Windows libraries are missing: run scripts/windows-libs.sh ${CMAKE_BINARY_DIR} (make windows does)")
endif()

enable_language(RC)
find_package(Threads REQUIRED)

function(_win_library name)
  cmake_parse_arguments(arg "" "" "LIBS;DEFINES;LINK" ${ARGN})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  set(_files)
  foreach(lib ${arg_LIBS})
    list(APPEND _files ${OSTREL_WIN_DEPS}/lib/lib${lib}.a)
  endforeach()
  set_target_properties(${name} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${OSTREL_WIN_DEPS}/include
    INTERFACE_COMPILE_DEFINITIONS "${arg_DEFINES}"
    INTERFACE_LINK_LIBRARIES "${_files};${arg_LINK}")
  # Their headers are not ours: no warnings from them.
  set_target_properties(${name} PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${OSTREL_WIN_DEPS}/include)
endfunction()

_win_library(nlohmann_json::nlohmann_json)
_win_library(PkgConfig::SODIUM LIBS sodium DEFINES SODIUM_STATIC)
_win_library(PkgConfig::BROTLI LIBS brotlidec brotlicommon)
_win_library(PkgConfig::HTTPLIB LINK ws2_32 crypt32)
_win_library(GTest::gtest LIBS gtest LINK Threads::Threads)
_win_library(GTest::gtest_main LIBS gtest_main gtest LINK Threads::Threads)
_win_library(GTest::gmock LIBS gmock gtest LINK Threads::Threads)

# Unicode Win32 API, Windows 10 and later (per-monitor DPI functions).
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)

# The program's resources: version record, icon group and manifest, all from the one version.
set(OSTREL_COMPANY "Ostrel")
set(OSTREL_PRODUCT "Ostrel")
set(OSTREL_PACKAGE "ostrel-desktop")
set(OSTREL_EXE_NAME "ostrel-desktop.exe")
set(OSTREL_IDENTIFIER "io.ostrel.bridge")
set(OSTREL_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(OSTREL_ICON_FILE ${CMAKE_SOURCE_DIR}/icons/icon.ico)
set(OSTREL_MANIFEST_FILE ${CMAKE_BINARY_DIR}/generated/ostrel-desktop.manifest)
configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/app.manifest.in ${OSTREL_MANIFEST_FILE} @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/app.rc.in ${CMAKE_BINARY_DIR}/generated/ostrel-desktop.rc @ONLY)
set(OSTREL_WINDOWS_RC ${CMAKE_BINARY_DIR}/generated/ostrel-desktop.rc)

# The installer of this build, for the tests; `make package` builds and signs the release one.
find_program(OSTREL_MAKENSIS makensis REQUIRED)
set(OSTREL_SETUP_EXE ${CMAKE_BINARY_DIR}/package/ostrel-desktop-${PROJECT_VERSION}-windows-x86_64-setup.exe)
