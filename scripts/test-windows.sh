#!/usr/bin/env bash
# The Windows test layer: the cross-built tests run under Wine through ctest, with one Xvfb and
# one Wine prefix inside the build folder. wineserver stays up during the run (a cold Wine start
# costs seconds) and is stopped at the end, with the Xvfb, by their ids.
#   scripts/test-windows.sh <build folder> [ctest arguments...]
set -euo pipefail
build=$(realpath "${1:?usage: test-windows.sh <build folder> [ctest args]}")
shift
export WINEPREFIX="$build/wine-prefix"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

xvfb_pid=
server_pid=
cleanup() {
  local status=$?
  # Started inside process substitutions, so not children of this shell: stopped by id only.
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  wineserver -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  exit "$status"
}
trap cleanup EXIT

# A display of its own: Wine's windows and tray need one, and nothing else should see them.
exec 3< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r _ xvfb_pid <&3
read -r display <&3 || true
[ -n "${display:-}" ] || { echo "test-windows: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"

if [ ! -f "$WINEPREFIX/.ostrel-ready" ]; then
  echo "test-windows: creating the Wine prefix in $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  timeout 300 wineboot -i >/dev/null 2>&1
  # A virtual desktop: without a window manager, destroying windows and tray icons stalls.
  timeout 60 wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  timeout 60 wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
  timeout 60 wineserver -w
  touch "$WINEPREFIX/.ostrel-ready"
fi
wineserver -p

# The loopback HTTPS server of the updater tests, with the certificate made at configure time.
https="$build/https-test"
if [ -d "$https/www" ]; then
  port=$(sed -n 's/^OSTREL_WIN_HTTPS_PORT:STRING=//p' "$build/CMakeCache.txt")
  exec 4< <(python3 "$(dirname "$0")/../tests/windows/https_server.py" "$https/www" "$https/server.pem" \
    "$https/server.key" "$port" & echo "pid $!")
  read -r _ server_pid <&4
  read -r -t 10 ready <&4 || { echo "test-windows: the HTTPS server did not start" >&2; exit 1; }
fi
timeout 60 wineboot >/dev/null 2>&1 || true

start=$(date +%s)
ctest --test-dir "$build" --output-on-failure "$@"
echo "test-windows: ctest took $(( $(date +%s) - start )) s"
