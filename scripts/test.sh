#!/usr/bin/env bash
# The whole test suite: set-up, the shipped i686 build, the test build, every test under Wine
# on a private Xvfb display.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
echo "[test] set-up (packages and dependencies)"
bash scripts/bootstrap.sh
. scripts/wine-env.sh
echo "[test] building the shipped i686 release"
cmake --preset release >/dev/null
cmake --build --preset release
echo "[test] building the test configuration ($ZORVIK_ARCH)"
cmake --preset test >/dev/null
cmake --build --preset test
echo "[test] running the tests under Wine ($ZORVIK_ARCH, prefix $WINEPREFIX)"
exec xvfb-run -a -s "-screen 0 1280x1024x24" bash scripts/run-ctest.sh "$@"
