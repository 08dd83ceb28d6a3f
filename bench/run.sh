#!/usr/bin/env bash
# Runs every benchmark against a build (default build/bench) and writes bench/results/latest.md.
#   bench/run.sh [BUILD_DIR]
# As root it runs in a network namespace of its own, so that port 8080, where the page looks
# for its bridge, belongs to the bench and not to a program someone else started.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/bench}")

if [ -z "${OSTREL_BENCH_NETNS:-}" ] && [ "$(id -u)" -eq 0 ] && command -v ip >/dev/null \
   && unshare --net true 2>/dev/null; then
  exec unshare --net env OSTREL_BENCH_NETNS=1 bash -c 'ip link set lo up && exec node bench/run.mjs --build "$1"' _ "$build"
fi
exec node bench/run.mjs --build "$build"
