#!/usr/bin/env bash
# Runs ctest for the test configuration, then ends the persistent wineserver it started.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT" || exit 1
# A UTF-8 locale for non-ASCII names (tests that need another one set it themselves), and a
# private X display when there is none: the window tests need one.
export LC_ALL=C.UTF-8 LANG=C.UTF-8
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi
. scripts/wine-env.sh
rc=0
ctest --preset test "$@" || rc=$?
"$ZK_WINESERVER" -k >/dev/null 2>&1 || true
if [ "$ZORVIK_ARCH" = i686 ]; then
  echo "[test] the tests ran the i686 build, the shipped architecture"
else
  echo "[test] the tests ran the x86_64 build under wine64; the shipped architecture is i686"
fi
exit $rc
