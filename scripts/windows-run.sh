#!/usr/bin/env bash
# `make windows-run`: the Windows program under Wine, as `make run` starts the Linux one: the
# real ostrel-desktop.exe in <build>/run with its dev bridge and the test-only WebView2 stand-in
# beside it, the page drawn by Debian's Chromium, which the stand-in drives over DevTools.
# Chromium is shown on the display, or runs under Xvfb when there is none (then nothing is
# visible: look at or drive the page through the DevTools address it prints).
#   scripts/windows-run.sh <build folder> [program arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:?usage: windows-run.sh <build folder> [program arguments]}")
shift
. "$root/scripts/wine-prefix.sh"
wine_environment "$build"
[ -f "$build/standin/WebView2Loader.dll" ] ||
  { echo "windows-run: no WebView2 stand-in in $build/standin: this build has no web view (see the README's Windows section)" >&2; exit 1; }

xvfb_pid=
chromium_pid=
cleanup() {
  local status=$?
  if [ -n "$chromium_pid" ]; then kill "$chromium_pid" 2>/dev/null || true; fi
  wineserver -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  exit "$status"
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  echo "windows-run: no display found; running under Xvfb (nothing will be visible)." >&2
  wine_display windows-run 1280x800
fi
wine_prefix_ready windows-run

run="$build/run"
mkdir -p "$run/bridge"
cp "$build/bundle/ostrel-desktop.exe" "$run/"
cp "$build/bundle/bridge/ostrel-bridge.exe" "$run/bridge/"
cp "$build/standin/WebView2Loader.dll" "$run/"

# The browser keeps its profile, so the page's local storage lasts from one run to the next.
profile="$run/chromium-profile"
mkdir -p "$profile"
rm -f "$profile/DevToolsActivePort"
chromium --no-sandbox --disable-gpu --no-first-run --disable-background-networking --disable-component-update \
  --disable-sync --disable-popup-blocking --remote-debugging-address=127.0.0.1 --remote-debugging-port=0 \
  --user-data-dir="$profile" about:blank >/dev/null 2>&1 &
chromium_pid=$!
for _ in $(seq 300); do
  [ -f "$profile/DevToolsActivePort" ] && [ "$(wc -l <"$profile/DevToolsActivePort")" -ge 2 ] && break
  sleep 0.1
done
port=$(head -1 "$profile/DevToolsActivePort" 2>/dev/null || true)
[ -n "$port" ] || { echo "windows-run: Chromium did not start" >&2; exit 1; }
echo "devtools: 127.0.0.1:$port"

WEBVIEW2_STANDIN_DEVTOOLS="127.0.0.1:$port" WEBVIEW2_STANDIN_REPORT="Z:${run//\//\\}\\standin-report.jsonl" \
  wine "$run/ostrel-desktop.exe" "$@"
