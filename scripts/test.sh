#!/usr/bin/env bash
# The whole test suite: set-up, the shipped i686 build, the test build, every test under Wine
# on a private Xvfb display. The test programs and benchmarks are compiled and linked for i686
# on every run, also where this machine's Wine can only run the x86_64 build: a calling
# convention or pointer size fault then fails the build here instead of on a 32-bit machine.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
# Names like 音乐/主题 曲.ogg reach Wine and 7-Zip intact only in a UTF-8 locale; a bare system sets
# none (the tests that need another locale set it themselves).
export LC_ALL=C.UTF-8 LANG=C.UTF-8
echo "[test] set-up (packages and dependencies)"
bash scripts/bootstrap.sh
. scripts/wine-env.sh
RELEASE_DIR="$ROOT/build/release"
echo "[test] building the shipped i686 release (with the test publisher keys: a release needs one)"
bash scripts/make-signing-key.sh "$ROOT/build/pki/publisher"
cmake --preset release -DZORVIK_MANIFEST_KEY="$(cat "$ROOT/build/pki/publisher/publisher.pub")" \
  -DZORVIK_MANIFEST_BACKUP_KEY="$(cat "$ROOT/build/pki/publisher/backup.pub")" >/dev/null
cmake --build --preset release
if [ "$ZORVIK_ARCH" != i686 ]; then
  echo "[test] compiling and linking every test program and benchmark for i686 (the shipped"
  echo "[test] architecture; this machine's Wine cannot start 32-bit code, so they are not run)"
  ZORVIK_ARCH=i686 cmake --preset test -DZORVIK_RELEASE_DIR="$RELEASE_DIR" >/dev/null
  ZORVIK_ARCH=i686 cmake --build --preset test
fi
echo "[test] building the test configuration ($ZORVIK_ARCH)"
cmake --preset test -DZORVIK_RELEASE_DIR="$RELEASE_DIR" >/dev/null
cmake --build --preset test
if [ "$ZORVIK_ARCH" = i686 ]; then
  echo "[test] running the tests under Wine: i686, the shipped architecture (prefix $WINEPREFIX)"
else
  echo "[test] running the tests under Wine: x86_64 build under wine64 (prefix $WINEPREFIX);"
  echo "[test] the shipped i686 build and the i686 test programs were compiled and linked above"
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24" bash scripts/run-ctest.sh "$@"
