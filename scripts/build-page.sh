#!/usr/bin/env bash
# Builds the page into ui/dist, unless it is already built from the same sources: the page's
# tests and every build folder (asan, e2e, windows…) take their copy from there, so one `make
# test` runs Vite once.
set -euo pipefail
cd "$(dirname "$0")/../ui"

# Two builds started together (two presets, or a build beside the page's tests) run Vite in turn.
mkdir -p node_modules
exec 9>node_modules/.ostrel-page-lock
flock 9

# Everything Vite reads: the sources, the entry, its configuration and the exact packages.
sum=$({
  find src -type f -print0 | sort -z | xargs -0 sha256sum
  sha256sum index.html vite.config.js package.json package-lock.json
} | sha256sum | cut -d' ' -f1)

stamp=node_modules/.ostrel-page-stamp
if [ -f dist/index.html ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$sum" ]; then
  exit 0
fi
rm -f "$stamp"
"${NPM:-npm}" run --silent build -- --logLevel warn
echo "$sum" >"$stamp"
