#!/usr/bin/env bash
# Runs a Windows program under Wine for ctest (CMAKE_CROSSCOMPILING_EMULATOR), always under a
# time limit: without a display or with a stuck window, Wine can wait for ever.
set -euo pipefail
exec timeout -k 5 "${OSTREL_WINE_TIMEOUT:-120}" wine "$@"
