#!/usr/bin/env bash
# Starts the program; without a display it starts Xvfb first and says so.
set -euo pipefail
program=$1
shift || true
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found; starting the program under Xvfb (virtual display, nothing will be visible)." >&2
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" "$program" "$@"
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  exec dbus-run-session -- "$program" "$@"
fi
exec "$program" "$@"
