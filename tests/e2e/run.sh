#!/usr/bin/env bash
# Runs the end-to-end tests against a built bundle: tests/e2e/run.sh BUNDLE_DIR
#
# As root they run in namespaces of their own: a network with only loopback, so that a bridge or
# an update server someone left running on this computer (a `make run` beside the tests) can
# never answer in place of the ones under test; and a process tree whose first process is this
# shell, so that nothing the tests started outlives them.
set -euo pipefail
bundle=$(cd "${1:?give the bundle folder}" && pwd)
cd "$(dirname "$0")/../.."
run=(env OSTREL_BUNDLE="$bundle" node --test --test-concurrency=1 tests/e2e/)

if [ "$(id -u)" = 0 ] && [ -z "${OSTREL_E2E_PRIVATE:-}" ] && command -v ip >/dev/null &&
  unshare -n -p -f --mount-proc true 2>/dev/null; then
  # Not exec'd: the shell stays the namespace's first process and reaps what the tests orphan.
  exec unshare -n -p -f --mount-proc env OSTREL_E2E_PRIVATE=1 bash -c 'ip link set lo up || exit 1; "$@"; exit $?' bash "${run[@]}"
fi
exec "${run[@]}"
