#!/usr/bin/env bash
# The release check fails a build whose zk_net.dll trusts a root the system's CA set lacks: the
# release build's files with the test build's zk_net.dll (which holds the test CA) in its place.
#   test-root-refused.sh RELEASE_DIR TEST_ZK_NET_DLL
set -uo pipefail
rel=$(cd "$1" && pwd); test_dll="$2"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
mkdir -p "$work/launcher" "$work/net"
cp "$rel/CMakeCache.txt" "$work/"; cp "$rel/launcher/ZorvikLauncher.exe" "$work/launcher/"
cp "$test_dll" "$work/net/zk_net.dll"
check="$(dirname "${BASH_SOURCE[0]}")/check-artifacts.sh"
fail=0
out=$(bash "$check" --unsigned-meant "a build for the tests" "$work" 2>&1); rc=$?
if [ $rc -ne 0 ] && grep -q '^FAIL zk_net.dll trusts only system roots' <<<"$out" && grep -q 'not a system root: .*Zorvik Test Root CA' <<<"$out"; then
  echo "ok   a zk_net.dll holding the test root fails the release check, naming the root"
else
  echo "FAIL the release check on a zk_net.dll with the test root (exit $rc):"; echo "$out"; fail=1
fi
cp "$rel/net/zk_net.dll" "$work/net/zk_net.dll"
if out=$(bash "$check" --unsigned-meant "a build for the tests" "$work" 2>&1); then
  echo "ok   the release's own zk_net.dll passes it"
else
  echo "FAIL the release's own zk_net.dll:"; echo "$out"; fail=1
fi
exit $fail
