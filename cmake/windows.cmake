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

# For the HTTPS and signature tests under Wine, made here on Linux (a Linux program started from
# Wine cannot report its status): a test CA and a certificate for DNS:localhost (Wine does not
# match IP addresses in certificates), a throwaway minisign key pair and a second one, and the
# files the loopback server gives out. scripts/test-windows.sh serves www/ on OSTREL_WIN_HTTPS_PORT.
if(OSTREL_TESTS)
  set(OSTREL_WIN_HTTPS_PORT 18543 CACHE STRING "Loopback port of the Windows tests' HTTPS server")
  # The proxy tests' CONNECT proxy (tests/support/connect_proxy.py): one port tunnels, one answers 407.
  set(OSTREL_WIN_PROXY_PORT 18545 CACHE STRING "Loopback port of the Windows tests' proxy")
  set(OSTREL_WIN_PROXY_407_PORT 18546 CACHE STRING "Loopback port of the Windows tests' proxy that wants credentials")
  find_program(OSTREL_OPENSSL openssl REQUIRED)
  find_program(OSTREL_MINISIGN minisign REQUIRED)
  set(_https ${CMAKE_BINARY_DIR}/https-test)
  file(MAKE_DIRECTORY ${_https}/www)
  function(_https_run what)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${_https} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "Windows HTTPS tests: ${what} failed (${status}):\n${out}")
    endif()
  endfunction()
  if(NOT EXISTS ${_https}/server.pem)
    file(WRITE ${_https}/server.ext "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
               "extendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost\n")
    _https_run("test CA" ${OSTREL_OPENSSL} req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650
               -subj "/CN=Windows tests CA")
    _https_run("server key" ${OSTREL_OPENSSL} req -newkey rsa:2048 -nodes -keyout server.key -out server.csr
               -subj "/CN=localhost")
    _https_run("server certificate" ${OSTREL_OPENSSL} x509 -req -in server.csr -CA ca.pem -CAkey ca.key
               -CAcreateserial -out server.pem -days 3650 -extfile server.ext)
  endif()
  if(NOT EXISTS ${_https}/update.pub)
    _https_run("key pair" ${OSTREL_MINISIGN} -G -f -W -p update.pub -s update.key)
    _https_run("other key pair" ${OSTREL_MINISIGN} -G -f -W -p other.pub -s other.key)
    file(WRITE ${_https}/www/hello.txt "hola desde loopback\n")
    string(REPEAT "0123456789abcdef" 20000 _payload)
    file(WRITE ${_https}/www/setup.bin "${_payload}")
    file(WRITE ${_https}/www/tampered.bin "${_payload}X")
    # Signed as a release is, by each key.
    foreach(_key update other)
      _https_run("${_key} signature" ${CMAKE_SOURCE_DIR}/scripts/package.sh --file windows-x86_64-nsis=www/setup.bin
                 --out signed-${_key} --version 1.5.14 --key ${_key}.key --pubkey ${_key}.pub)
    endforeach()
    file(RENAME ${_https}/signed-update/setup.bin.minisig ${_https}/setup.bin.minisig)
    file(RENAME ${_https}/signed-other/setup.bin.minisig ${_https}/other.minisig)
    file(REMOVE_RECURSE ${_https}/signed-update ${_https}/signed-other)
  endif()
  set(OSTREL_WIN_HTTPS_DIR ${_https})
endif()
