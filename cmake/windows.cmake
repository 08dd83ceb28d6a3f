# The Windows program, cross-built with mingw-w64 (cmake/windows-toolchain.cmake, `make windows`).
# Its libraries were built into <deps>/prefix by scripts/windows-libs.sh from Debian's
# source packages; here they get the target names the rest of the build already links to.
# /usr/include is never on the include path: the header-only libraries were copied there too.

# One folder of libraries for every Windows build (the tested one and the release package).
set(OSTREL_WIN_DEPS_DIR ${CMAKE_SOURCE_DIR}/build/windows-deps CACHE PATH "The Windows libraries (scripts/windows-libs.sh)")
set(OSTREL_WIN_DEPS ${OSTREL_WIN_DEPS_DIR}/prefix)
if(NOT EXISTS ${OSTREL_WIN_DEPS}/lib/libsodium.a OR NOT EXISTS ${OSTREL_WIN_DEPS}/lib/libbrotlidec.a)
  message(FATAL_ERROR "The Windows libraries are missing: run scripts/windows-libs.sh ${OSTREL_WIN_DEPS_DIR} (make windows does)")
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

# The web view's SDK, restored by scripts/windows/webview2-sdk.sh: only WebView2.h (through
# shell/src/windows/webview2/compat for what mingw lacks) and the loader DLL shipped beside the
# exe. Without it the program is built with no web view and says so when started.
set(OSTREL_WEBVIEW2_DIR ${OSTREL_WIN_DEPS_DIR}/webview2)
if(EXISTS ${OSTREL_WEBVIEW2_DIR}/include/WebView2.h AND EXISTS ${OSTREL_WEBVIEW2_DIR}/WebView2Loader.dll
   AND EXISTS ${OSTREL_WEBVIEW2_DIR}/target-version)
  set(OSTREL_WEBVIEW2 ON)
  file(STRINGS ${OSTREL_WEBVIEW2_DIR}/target-version _webview2_target LIMIT_COUNT 1)
  add_library(webview2_sdk INTERFACE IMPORTED GLOBAL)
  set_target_properties(webview2_sdk PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES
      "${CMAKE_SOURCE_DIR}/shell/src/windows/webview2/compat;${OSTREL_WEBVIEW2_DIR}/include"
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${OSTREL_WEBVIEW2_DIR}/include"
    INTERFACE_COMPILE_DEFINITIONS "OSTREL_WEBVIEW2_TARGET_VERSION=L\"${_webview2_target}\"")
elseif(OSTREL_RELEASE_PACKAGE)
  message(FATAL_ERROR "A release package needs the WebView2 SDK: scripts/windows/webview2-sdk.sh ${OSTREL_WIN_DEPS_DIR} "
                      "(it needs the dotnet command)")
else()
  set(OSTREL_WEBVIEW2 OFF)
  message(STATUS "windows: web view not built: no WebView2 SDK in ${OSTREL_WEBVIEW2_DIR} "
                 "(scripts/windows/webview2-sdk.sh restores it with dotnet)")
endif()

# Unicode Win32 API, Windows 10 and later (per-monitor DPI functions).
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)

# The program's resources: version record, icon group and manifest, from the one version and
# the product's texts (cmake/product.cmake).
set(OSTREL_EXE_NAME "${OSTREL_PACKAGE}.exe")
set(OSTREL_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(OSTREL_ICON_FILE ${CMAKE_SOURCE_DIR}/icons/icon.ico)
set(OSTREL_MANIFEST_FILE ${CMAKE_BINARY_DIR}/generated/ostrel-desktop.manifest)
configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/app.manifest.in ${OSTREL_MANIFEST_FILE} @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/app.rc.in ${CMAKE_BINARY_DIR}/generated/ostrel-desktop.rc @ONLY)
set(OSTREL_WINDOWS_RC ${CMAKE_BINARY_DIR}/generated/ostrel-desktop.rc)

# The installer of this build, for the tests; `make package` builds and signs the release one.
find_program(OSTREL_MAKENSIS makensis REQUIRED)
set(OSTREL_SETUP_EXE ${CMAKE_BINARY_DIR}/package/ostrel-desktop-${PROJECT_VERSION}-windows-x86_64-setup.exe)

