#!/usr/bin/env bash
# The whole test suite: set-up, build of the test configuration, every test under Wine and Xvfb.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
echo "[test] set-up (packages and dependencies)"
bash scripts/bootstrap.sh
echo "[test] configuring and building the test configuration"
cmake --preset test >/dev/null
cmake --build --preset test
echo "[test] running the tests under Wine (on a private Xvfb display)"
exec xvfb-run -a -s "-screen 0 1280x1024x24" bash scripts/run-ctest.sh "$@"
