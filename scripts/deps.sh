#!/usr/bin/env bash
# Installs everything the build, the program and the tests need on Debian 12, then the page's
# npm packages. Idempotent: when all is present it only checks, in a few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libcurl4-openssl-dev libsodium-dev nlohmann-json3-dev libbrotli-dev libarchive-dev
  libcpp-httplib-dev libssl-dev libgtest-dev libgmock-dev
  minisign openssl curl iproute2
  nodejs npm
  xvfb xauth xdotool x11-utils dbus dbus-x11 at-spi2-core imagemagick chromium trayer procps weston openbox
  python3-gi gir1.2-atspi-2.0 tesseract-ocr tesseract-ocr-spa
  librsvg2-bin icnsutils brotli
  g++-mingw-w64-x86-64-posix wine wine64 nsis osslsigncode autoconf automake libtool dpkg-dev
)

missing=()
for p in "${packages[@]}"; do
  # nodejs/npm may come from elsewhere on the machine; a working command is enough.
  case "$p" in
    nodejs) command -v node >/dev/null && continue ;;
    npm) command -v npm >/dev/null && continue ;;
  esac
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "deps: installing ${missing[*]}"
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm ci only when the lock file changed since the last install.
stamp=ui/node_modules/.ostrel-lock-stamp
if [ ! -f "$stamp" ] || ! cmp -s ui/package-lock.json "$stamp"; then
  echo "deps: npm ci in ui/"
  (cd ui && npm ci --no-audit --no-fund --loglevel=error)
  cp ui/package-lock.json "$stamp"
fi
