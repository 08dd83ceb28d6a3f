#!/usr/bin/env bash
# Development: Vite's server on port 5173 serves the page, with live reload, to a debug build.
set -euo pipefail
cd "$(dirname "$0")/.."
program=$1
(cd ui && exec npx vite --port 5173 --strictPort --host 127.0.0.1) &
vite=$!
trap 'kill $vite 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  curl -s -o /dev/null http://127.0.0.1:5173/ && break
  sleep 0.2
done
scripts/run.sh "$program"
