#!/usr/bin/env bash
# Starts the program; without a display it starts Xvfb first and says so. A build with a local
# update source (every build but a release package) gets its loopback update server first,
# offering the next version, and the server ends with the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$1
shift || true
bundle=$(cd "$(dirname "$program")" && pwd)
updates="$bundle/../local-updates/settings.json"

server=""
stop_server() { if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi; }
trap stop_server EXIT
if [ -f "$updates" ]; then
  ready=$(mktemp)
  node "$root/scripts/serve-updates.mjs" "$bundle" "$updates" >"$ready" &
  server=$!
  for _ in $(seq 600); do
    if grep -q ready "$ready" || ! kill -0 "$server" 2>/dev/null; then break; fi
    sleep 0.1
  done
  grep -q ready "$ready" || echo "run: the local update server did not start; the program runs without updates." >&2
  rm -f "$ready"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found; starting the program under Xvfb (virtual display, nothing will be visible)." >&2
  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" "$program" "$@"
elif [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  dbus-run-session -- "$program" "$@"
else
  "$program" "$@"
fi
