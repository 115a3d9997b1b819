#!/usr/bin/env bash
# Start-up benchmark: the first zk_http_get of a fresh process (one-time initialisation and
# certificate verification included) against a minimal client over the same OpenSSL build that
# trusts only the one root it needs. Both fetch the same file from nginx over HTTPS on loopback,
# alternating, in many fresh processes under Wine; each reports the time of its GET measured
# inside the process. Prints the medians and their ratio (target: at most 1.2).
#   scripts/bench-startup.sh [BUILD_DIR] [RUNS]      (BUILD_DIR: a build of the test preset)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/wine-env.sh"
build="${1:-$root/build/test-$ZORVIK_ARCH}"
runs="${2:-30}"
bench="$build/bench/startup"
pki="$(sed -n 's/^ZK_NET_TEST_ROOT:[A-Z]*=//p' "$build/CMakeCache.txt")"
pki="$(dirname "$pki")"
for f in "$bench/bench_startup_zk.exe" "$bench/bench_startup_peer.exe" "$bench/zk_net.dll" "$pki/ca.pem"; do
  [ -f "$f" ] || { echo "missing $f (build the test preset with benchmarks first)" >&2; exit 1; }
done
if [ -e "$bench/test" ]; then echo "$bench/test would switch logging on; remove it" >&2; exit 1; fi

work="$(mktemp -d)"
chmod 755 "$work"  # nginx workers read the files under it
cleanup() { "$root/tests/servers/nginx-fixture.sh" stop "$work/nginx" || true; rm -rf "$work"; }
trap cleanup EXIT
"$root/scripts/wine-prefix.sh" >/dev/null
"$root/tests/servers/nginx-fixture.sh" start "$work/nginx" "$pki" >/dev/null
port="$(cat "$work/nginx/port")"
mkdir -p "$work/nginx/www/bench"
python3 -c 'import json; print(json.dumps({"Code": 0, "LatestVersion": "1.2.3.4", "DownloadUrl": "https://127.0.0.1/x.7z", "UpdateContent": "x" * 800}))' \
  > "$work/nginx/www/bench/update.json"
cat /etc/ssl/certs/ca-certificates.crt "$pki/ca.pem" > "$work/bundle.pem"
url="https://127.0.0.1:$port/bench/update.json"

# One run of a program; appends its microseconds to a file. Output goes to files, never a pipe.
run() { # name exe args...
  local name="$1"; shift
  local rc=0
  "$ZK_WINE" "$@" </dev/null >"$work/out" 2>"$work/err" || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "$name failed (exit $rc): $(cat "$work/out" "$work/err" | head -5)" >&2; exit 1
  fi
  sed -n 's/^us=\([0-9]*\).*/\1/p' "$work/out" >> "$work/$name.us"
}
# Warm-up: the first start of each program fills the page cache; not counted.
run warm "$bench/bench_startup_zk.exe" "$url"
run warm "$bench/bench_startup_peer.exe" 127.0.0.1 "$port" /bench/update.json "$pki/ca.pem"
for _ in $(seq "$runs"); do
  run zk "$bench/bench_startup_zk.exe" "$url"
  run peer "$bench/bench_startup_peer.exe" 127.0.0.1 "$port" /bench/update.json "$pki/ca.pem"
  run peer_all_roots "$bench/bench_startup_peer.exe" 127.0.0.1 "$port" /bench/update.json "$work/bundle.pem"
done

python3 - "$work" "$runs" <<'PY'
import statistics, sys
work, runs = sys.argv[1], sys.argv[2]
def load(n): return [int(x) for x in open(f"{work}/{n}.us").read().split()]
zk, peer, allr = load("zk"), load("peer"), load("peer_all_roots")
med = lambda v: statistics.median(v) / 1000.0
print(f"first GET in a fresh process, {runs} processes each, median (min..max) in ms under Wine:")
for name, v in (("zk_http_get", zk), ("peer, one root", peer), ("peer, whole bundle decoded", allr)):
    print(f"  {name:28s} {med(v):8.2f}  ({min(v)/1000:.2f}..{max(v)/1000:.2f})")
ratio = med(zk) / med(peer)
print(f"ratio zk_http_get / peer: {ratio:.2f}  (target <= 1.20) -> {'OK' if ratio <= 1.2 else 'ABOVE TARGET'}")
print(f"ratio peer with every root decoded / peer: {med(allr) / med(peer):.2f}")
PY
