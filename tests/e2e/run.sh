#!/usr/bin/env bash
# Runs the end-to-end tests against a built bundle: tests/e2e/run.sh BUNDLE_DIR
#
# As root they run in a network namespace of their own that has only loopback, so that a bridge
# or an update server someone left running on this computer (a `make run` beside the tests) can
# never answer in place of the ones under test.
set -euo pipefail
bundle=$(cd "${1:?give the bundle folder}" && pwd)
cd "$(dirname "$0")/../.."
run=(env OSTREL_BUNDLE="$bundle" node --test --test-concurrency=1 tests/e2e/)

if [ "$(id -u)" = 0 ] && [ -z "${OSTREL_E2E_PRIVATE_NET:-}" ] && command -v ip >/dev/null &&
  unshare -n true 2>/dev/null; then
  exec unshare -n env OSTREL_E2E_PRIVATE_NET=1 bash -c 'ip link set lo up && exec "$@"' bash "${run[@]}"
fi
exec "${run[@]}"
