#!/usr/bin/env bash
# Download benchmark over an emulated wide-area link: two network namespaces of our own, each with
# a tap device on a vde_switch, the two switches joined through wirefilter (DELAY_MS each way,
# LOSS % loss each way). nginx serves SIZE_MIB MiB of random bytes over HTTPS in one namespace;
# in the other, every round fetches it with
#   zk_http_download_ex over up to 8 ranged connections (zk_net.dll under Wine),
#   zk_http_download_ex over one connection (as before),
#   Linux curl (one connection),
#   aria2c -x8 -s8 (eight ranged connections),
# each into a fresh file, checked byte for byte. The order flips from round to round; prints
# every round, the medians, the ratios (zk_net segments / aria2c and / curl) and the peak
# working set. Needs root, vde2 (vde_switch, wirefilter), aria2 and nginx.
#   scripts/bench-wan.sh [BUILD_DIR] [SIZE_MIB] [ROUNDS]
# DELAY_MS (25) and LOSS (0.5) set the link.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/wine-env.sh"
build="${1:-$root/build/test-$ZORVIK_ARCH}"
size_mib="${2:-256}"
rounds="${3:-3}"
delay="${DELAY_MS:-25}"
loss="${LOSS:-0.5}"
for tool in vde_switch wirefilter aria2c curl nginx; do
  command -v "$tool" >/dev/null || { echo "bench-wan: $tool is missing (vde2, aria2, curl, nginx)" >&2; exit 2; }
done
cmake --build "$build" -j2 --target zk_net_bench >/dev/null
bench="$build/bench/net"
pki="$build/pki"; [ -f "$pki/ca.pem" ] || pki="$root/build/pki"

# shellcheck source=scripts/wan-link.sh
. "$root/scripts/wan-link.sh"
trap wan_cleanup EXIT
wan_up
mkdir -p "$work/www"
head -c "$((size_mib * 1048576))" /dev/urandom > "$work/www/big.bin"
chmod 644 "$work/www/big.bin"
wan_nginx
url="https://$srv_ip:$port/big.bin"
echo "TCP connect over the link: $(ip netns exec "$cli" curl -s --cacert "$pki/ca.pem" -o /dev/null -r 0-0 -w '%{time_connect}' "$url") s"
out="$work/out.bin"
winout="Z:${out//\//\\}"
wan_wine

echo "architecture: $ZORVIK_ARCH, $size_mib MiB, $rounds rounds, ${delay} ms each way, $loss % loss"
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
med() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
check() { cmp -s "$out" "$work/www/big.bin" || { echo "$1 wrote a different file" >&2; exit 1; }; }
timed() { # name command... -> seconds
  local t0 t1
  rm -f "$out"
  t0=$(date +%s.%N)
  ip netns exec "$cli" "$@" </dev/null >"$work/run.txt" 2>&1 || { echo "$1 failed: $(tail -3 "$work/run.txt")" >&2; exit 1; }
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc
}
run_seg() { timed "$ZK_WINE" "$bench/zk_net_bench.exe" "$url" "$winout" seg8 >/dev/null; check zk_net; cat "$work/run.txt"; }
run_one() { timed "$ZK_WINE" "$bench/zk_net_bench.exe" "$url" "$winout" ex >/dev/null; check zk_net; cat "$work/run.txt"; }
run_curl() { local s; s="$(timed curl -s --cacert "$pki/ca.pem" -o "$out" "$url")"; check curl; echo "seconds=$s"; }
run_aria() {
  local s
  s="$(timed aria2c -q -x8 -s8 -k1M --ca-certificate="$pki/ca.pem" --allow-overwrite=true --auto-file-renaming=false \
    --file-allocation=none -d "$work" -o out.bin "$url")"
  check aria2c; echo "seconds=$s"
}

declare -A all=()
peaks=()
for r in $(seq "$rounds"); do
  order="seg one curl aria"
  [ $((r % 2)) -eq 0 ] && order="aria curl one seg"
  line_r="round $r ($order):"
  for p in $order; do
    line="$("run_$p")"
    s="$(echo "$line" | field seconds)"
    all[$p]+="$s "
    line_r+=" $p ${s} s"
    if [ "$p" = seg ]; then
      peaks+=("$(echo "$line" | field peak_ws_mib)")
      line_r+=" ($(echo "$line" | field connections) connections)"
    fi
    line_r+=","
  done
  echo "${line_r%,}"
done
m() { echo "${all[$1]}" | tr ' ' '\n' | grep . | med; }
seg="$(m seg)"; one="$(m one)"; curl_s="$(m curl)"; aria="$(m aria)"
echo "median seconds: zk_net segments $seg, zk_net one connection $one, curl $curl_s, aria2c -x8 $aria"
echo "zk_net segments / aria2c -x8: $(echo "scale=3; $seg / $aria" | bc) (target <= 1.0)"
echo "zk_net segments / curl: $(echo "scale=3; $seg / $curl_s" | bc) (target <= 0.5)"
echo "zk_net one connection / curl: $(echo "scale=3; $one / $curl_s" | bc)"
echo "peak working set of zk_net with segments: $(printf '%s\n' "${peaks[@]}" | sort -n | tail -1) MiB"
