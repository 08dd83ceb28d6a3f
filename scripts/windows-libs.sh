#!/usr/bin/env bash
# Builds the libraries of the Windows program with mingw-w64 into <deps>/prefix, from
# Debian's own source packages (libsodium, the Brotli decoder) and /usr/src/googletest, and
# copies the header-only ones (nlohmann-json, cpp-httplib) there: /usr/include itself must never
# be on a mingw include path. Each library is built once, for every Windows build.
set -euo pipefail
deps=$(realpath -m "${1:?usage: windows-libs.sh <deps folder>}")
prefix="$deps/prefix"
host=x86_64-w64-mingw32
jobs=$(nproc)
mkdir -p "$deps/src" "$prefix/include" "$prefix/lib"

say() { echo "windows-libs: $*" >&2; }

# apt-get source without touching the machine's own lists: a private deb-src list of the same
# Debian mirror and suites the machine installs from.
fetch_source() {
  local pkg=$1 apt="$deps/apt"
  if ! compgen -G "$deps/src/$pkg-*/" >/dev/null; then
    mkdir -p "$apt/sources.list.d" "$apt/lists/partial"
    if [ ! -f "$apt/sources.list.d/debian-src.sources" ]; then
      sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
        >"$apt/sources.list.d/debian-src.sources"
      apt-get -qq -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt/sources.list.d" \
        -o Dir::State::Lists="$apt/lists" update
    fi
    say "fetching the Debian source of $pkg"
    local get=(apt-get -qq -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt/sources.list.d"
               -o Dir::State::Lists="$apt/lists" source)
    # The newest version first; when the mirror lacks its source (seen for security updates),
    # the release's own.
    (cd "$deps/src" && { "${get[@]}" "$pkg" >/dev/null 2>&1 || "${get[@]}" "$pkg/bookworm" >/dev/null 2>&1; }) ||
      { say "cannot fetch the source of $pkg"; return 1; }
  fi
  compgen -G "$deps/src/$pkg-*/" | head -n1
}

if [ ! -f "$prefix/lib/libsodium.a" ]; then
  src=$(fetch_source libsodium)
  say "building libsodium"
  # autogen.sh downloads config.guess/config.sub unless told not to.
  (cd "$src" && DO_NOT_UPDATE_CONFIG_SCRIPTS=1 ./autogen.sh -s >/dev/null 2>&1 &&
    mkdir -p "$deps/build-sodium" && cd "$deps/build-sodium" &&
    "$src/configure" --host=$host --prefix="$prefix" --disable-shared --enable-static >/dev/null &&
    make -j$jobs >/dev/null 2>&1 && make install >/dev/null)
fi

if [ ! -f "$prefix/lib/libbrotlidec.a" ]; then
  src=$(fetch_source brotli)
  say "building the Brotli decoder"
  cmake -S "$src" -B "$deps/build-brotli" -DCMAKE_SYSTEM_NAME=Windows \
    -DCMAKE_C_COMPILER=$host-gcc-posix -DCMAKE_RC_COMPILER=$host-windres \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBROTLI_DISABLE_TESTS=ON \
    -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
  cmake --build "$deps/build-brotli" -j$jobs --target brotlidec-static brotlicommon-static >/dev/null 2>&1 ||
    cmake --build "$deps/build-brotli" -j$jobs --target brotlidec brotlicommon >/dev/null
  find "$deps/build-brotli" -maxdepth 1 -name 'libbrotli*.a' -exec cp {} "$prefix/lib/" \;
  for lib in brotlidec brotlicommon; do
    [ -f "$prefix/lib/lib$lib.a" ] || cp "$prefix/lib/lib$lib-static.a" "$prefix/lib/lib$lib.a"
  done
  cp -r "$src/c/include/brotli" "$prefix/include/"
fi

if [ ! -f "$prefix/lib/libgtest.a" ]; then
  say "building GoogleTest"
  cmake -S /usr/src/googletest -B "$deps/build-gtest" -DCMAKE_SYSTEM_NAME=Windows \
    -DCMAKE_C_COMPILER=$host-gcc-posix -DCMAKE_CXX_COMPILER=$host-g++-posix \
    -DCMAKE_BUILD_TYPE=Release -Dgtest_disable_pthreads=OFF -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
  cmake --build "$deps/build-gtest" -j$jobs >/dev/null
  cmake --install "$deps/build-gtest" >/dev/null
fi

# Header-only libraries: copied, so that no mingw include path names /usr/include.
[ -d "$prefix/include/nlohmann" ] || cp -r /usr/include/nlohmann "$prefix/include/"
# Debian's libcpp-httplib-dev splits cpp-httplib into a header and a Linux library; its source
# package holds the single header that needs no library.
if [ ! -f "$prefix/include/httplib.h" ]; then
  src=$(fetch_source cpp-httplib)
  cp "$src/httplib.h" "$prefix/include/"
fi

# The web view's SDK from NuGet: its header and loader DLL, in $deps/webview2.
"$(dirname "$0")/windows/webview2-sdk.sh" "$deps"
exit 0
