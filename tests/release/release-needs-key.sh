#!/usr/bin/env bash
# The release preset (a build that trusts the public roots alone, so one that can ship) refuses
# to configure without a publisher key, naming the opt-out; the opt-out configures, loudly. It
# also refuses an extra trusted root (ZK_NET_TEST_ROOT), which only test and demo builds take.
#   release-needs-key.sh SOURCE_DIR WORK_DIR
set -uo pipefail
src=$(cd "$1" && pwd); work="$2"
rm -rf "$work"; mkdir -p "$work"
cd "$src" || exit 1
fail=0
out=$(cmake --preset release -B "$work/nokey" -U ZORVIK_MANIFEST_KEY 2>&1); rc=$?
if [ $rc -ne 0 ] && grep -q 'ZORVIK_ALLOW_UNSIGNED_RELEASE=ON' <<<"$out"; then
  echo "ok   configuring the release without a key is refused, naming the opt-out"
else
  echo "FAIL configuring the release without a key (exit $rc):"; echo "$out" | tail -20; fail=1
fi
out=$(cmake --preset release -B "$work/optout" -DZORVIK_ALLOW_UNSIGNED_RELEASE=ON 2>&1); rc=$?
if [ $rc -eq 0 ] && tr -s ' \n' ' ' <<<"$out" | grep -q 'checks no publisher signature'; then
  echo "ok   the explicit opt-out configures, with a warning"
else
  echo "FAIL the opt-out (exit $rc):"; echo "$out" | tail -20; fail=1
fi
out=$(cmake --preset release -B "$work/testroot" -DZK_NET_TEST_ROOT="$work/ca.pem" -DZORVIK_ALLOW_UNSIGNED_RELEASE=ON 2>&1); rc=$?
if [ $rc -ne 0 ] && tr -s ' \n' ' ' <<<"$out" | grep -q 'ZK_NET_TEST_ROOT is set for a release build'; then
  echo "ok   configuring the release with a test root is refused, with a message"
else
  echo "FAIL configuring the release with ZK_NET_TEST_ROOT (exit $rc):"; echo "$out" | tail -20; fail=1
fi
rm -rf "$work"
exit $fail
