#!/usr/bin/env bash
# Runs ctest for the test configuration, then ends the persistent wineserver it started.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
. scripts/wine-env.sh
rc=0
ctest --preset test "$@" || rc=$?
"$ZK_WINESERVER" -k >/dev/null 2>&1 || true
exit $rc
