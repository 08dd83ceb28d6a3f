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
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  return 0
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
timeout 60 wineboot >/dev/null 2>&1 || true

start=$(date +%s)
ctest --test-dir "$build" --output-on-failure "$@"
echo "test-windows: ctest took $(( $(date +%s) - start )) s"
