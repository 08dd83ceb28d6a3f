#!/usr/bin/env bash
# The Windows test layer: the cross-built tests run under Wine through ctest, with one Xvfb and
# one Wine prefix inside the build folder. wineserver stays up during the run (a cold Wine start
# costs seconds) and is stopped at the end, with the Xvfb, by their ids.
#   scripts/test-windows.sh <build folder> [ctest arguments...]
#   scripts/test-windows.sh <build folder> --e2e [test files...]   the end-to-end tests alone
set -euo pipefail
build=$(realpath "${1:?usage: test-windows.sh <build folder> [ctest args]}")
shift

# As root the layer runs in namespaces of its own, as the Linux end-to-end tests do: a network
# with only loopback, so that a bridge or update server left running on this computer never
# answers in place of the ones under test (Wine's sockets live in wineserver, which starts in
# here too), and a process tree that ends with this script.
if [ "$(id -u)" = 0 ] && [ -z "${OSTREL_WINDOWS_PRIVATE:-}" ] && command -v ip >/dev/null &&
  unshare -n -p -f --mount-proc true 2>/dev/null; then
  # A wineserver of this prefix left running out here would serve the programs in there, with
  # sockets out here; from inside it cannot even be seen to be stopped.
  WINEPREFIX="$build/wine-prefix" wineserver -k 2>/dev/null || true
  exec unshare -n -p -f --mount-proc env OSTREL_WINDOWS_PRIVATE=1 \
    bash -c 'ip link set lo up || exit 1; "$@"; exit $?' bash "$0" "$build" "$@"
fi
. "$(dirname "$0")/wine-prefix.sh"
wine_environment "$build"

xvfb_pid=
server_pid=
proxy_pid=
cleanup() {
  local status=$?
  # Started inside process substitutions, so not children of this shell: stopped by id only.
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  if [ -n "$proxy_pid" ]; then kill "$proxy_pid" 2>/dev/null || true; fi
  wineserver -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  exit "$status"
}
trap cleanup EXIT
# A wineserver of this prefix from elsewhere (another namespace, a run by hand) is not ours.
wineserver -k 2>/dev/null || true

# A display of its own: Wine's windows and tray need one, and nothing else should see them.
wine_display test-windows 1024x768

wine_prefix_ready test-windows

# The loopback HTTPS server of the updater tests, with the certificate made at configure time.
https="$build/https-test"
if [ -d "$https/www" ]; then
  port=$(sed -n 's/^OSTREL_WIN_HTTPS_PORT:STRING=//p' "$build/CMakeCache.txt")
  exec 4< <(node "$(dirname "$0")/../tests/support/https_server.mjs" --folder "$https/www" --faults \
    --cert "$https/server.pem" --key "$https/server.key" --port "$port" & echo "pid $!")
  read -r _ server_pid <&4
  read -r -t 30 ready <&4 || { echo "test-windows: the HTTPS server did not start" >&2; exit 1; }
  # The proxy tests' CONNECT proxy; it notes every tunnel it opens in proxy.log.
  proxy_port=$(sed -n 's/^OSTREL_WIN_PROXY_PORT:STRING=//p' "$build/CMakeCache.txt")
  proxy_407_port=$(sed -n 's/^OSTREL_WIN_PROXY_407_PORT:STRING=//p' "$build/CMakeCache.txt")
  if [ -n "$proxy_port" ]; then
    rm -f "$https/proxy.log"
    exec 5< <(python3 "$(dirname "$0")/../tests/support/connect_proxy.py" "$https/proxy.log" "$proxy_port" \
      "$proxy_407_port" & echo "pid $!")
    read -r _ proxy_pid <&5
    read -r -t 30 ready <&5 || { echo "test-windows: the proxy did not start" >&2; exit 1; }
  fi
fi

e2e=(--test --test-concurrency=1 "$(cd "$(dirname "$0")/.." && pwd)/tests/windows/e2e/")
if [ "${1:-}" = --e2e ]; then
  shift
  [ $# -gt 0 ] && e2e=(--test --test-concurrency=1 "$@")
else
  start=$(date +%s)
  ctest --test-dir "$build" --output-on-failure "$@"
  echo "test-windows: ctest took $(( $(date +%s) - start )) s"
  # ctest arguments given to this script run ctest alone.
  [ $# -eq 0 ] || exit 0
fi

# The whole program under Wine, its page drawn by Chromium through the WebView2 stand-in: only
# in a build that has the web view, since the stand-in is built with it.
if [ -f "$build/standin/WebView2Loader.dll" ]; then
  start=$(date +%s)
  OSTREL_WINDOWS_BUILD="$build" node "${e2e[@]}"
  echo "test-windows: the end-to-end tests took $(( $(date +%s) - start )) s"
else
  echo "test-windows: no end-to-end tests: this build has no web view, so no WebView2 stand-in"
fi
