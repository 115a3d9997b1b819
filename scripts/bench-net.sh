#!/usr/bin/env bash
# Download benchmark: a 512 MiB file over HTTPS from nginx on loopback, fetched by
#   zk_http_download (zk_net.dll under Wine),
#   (a) a bare OpenSSL read loop over the same OpenSSL build under Wine, with OpenSSL's default
#       receive settings and (a') with zk_net's read-ahead into 64 KiB,
#   (b) Linux curl,
# each writing the same file. Prints each time, the ratios and zk_net's peak working set.
#   scripts/bench-net.sh [BUILD_DIR] [SIZE_MIB] [ROUNDS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/wine-env.sh"
build="${1:-$root/build/test-$ZORVIK_ARCH}"
size_mib="${2:-512}"
rounds="${3:-3}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  (cd "$root" && cmake --preset test -B "$build" >/dev/null)
fi
cmake --build "$build" -j2 --target zk_net_bench raw_tls_bench >/dev/null
bench="$build/bench/net"
. "$root/scripts/bench-serve.sh"
winout="Z:${out//\//\\}"

best() { sort -n | head -1; }
run_zk() { "$ZK_WINE" "$bench/zk_net_bench.exe" "$url" "$winout" </dev/null >"$work/zk.txt" 2>/dev/null; cat "$work/zk.txt"; }
run_raw() { "$ZK_WINE" "$bench/raw_tls_bench.exe" localhost "$port" /big.bin "$winout" </dev/null >"$work/raw.txt" 2>/dev/null; cat "$work/raw.txt"; }
run_raw_ra() { "$ZK_WINE" "$bench/raw_tls_bench.exe" localhost "$port" /big.bin "$winout" readahead </dev/null >"$work/raw.txt" 2>/dev/null; cat "$work/raw.txt"; }
run_curl() { local t0 t1; t0=$(date +%s.%N); curl -s --cacert "$pki/ca.pem" -o "$out" "$url"; t1=$(date +%s.%N); echo "seconds=$(echo "$t1 - $t0" | bc)"; }
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }

zk_times=(); raw_times=(); ra_times=(); curl_times=(); peaks=(); starts=(); ratios=(); ratios_ra=()
for r in $(seq "$rounds"); do
  z="$(run_zk)"; cmp -s "$out" "$work/nginx/www/big.bin" || { echo "zk_net wrote a different file: $z" >&2; exit 1; }
  zk_times+=("$(echo "$z" | field seconds)"); peaks+=("$(echo "$z" | field peak_ws_mib)")
  starts+=("$(echo "$z" | field start_ws_mib)")
  a="$(run_raw)"; cmp -s "$out" "$work/nginx/www/big.bin" || { echo "raw loop wrote a different file: $a" >&2; exit 1; }
  raw_times+=("$(echo "$a" | field seconds)"); raw_peak="$(echo "$a" | field peak_ws_mib)"
  a2="$(run_raw_ra)"; cmp -s "$out" "$work/nginx/www/big.bin" || { echo "raw loop (read-ahead) wrote a different file: $a2" >&2; exit 1; }
  ra_times+=("$(echo "$a2" | field seconds)")
  ratios_ra+=("$(echo "scale=3; ${ra_times[-1]} / ${zk_times[-1]}" | bc)")
  c="$(run_curl)"; cmp -s "$out" "$work/nginx/www/big.bin" || { echo "curl wrote a different file" >&2; exit 1; }
  curl_times+=("$(echo "$c" | field seconds)")
  ratios+=("$(echo "scale=3; ${raw_times[-1]} / ${zk_times[-1]}" | bc)")
  echo "round $r: zk_net ${zk_times[-1]} s, raw OpenSSL ${raw_times[-1]} s, raw read-ahead ${ra_times[-1]} s, curl ${curl_times[-1]} s, zk_net/raw ${ratios[-1]}, zk_net/raw read-ahead ${ratios_ra[-1]}"
done
zk="$(printf '%s\n' "${zk_times[@]}" | best)"
raw="$(printf '%s\n' "${raw_times[@]}" | best)"
cu="$(printf '%s\n' "${curl_times[@]}" | best)"
ra="$(printf '%s\n' "${ra_times[@]}" | best)"
peak="$(printf '%s\n' "${peaks[@]}" | sort -n | tail -1)"
start="$(printf '%s\n' "${starts[@]}" | sort -n | head -1)"
mib_s() { echo "scale=1; $size_mib / $1" | bc; }
echo "size: $size_mib MiB, best of $rounds"
echo "zk_http_download:    $zk s ($(mib_s "$zk") MiB/s)"
echo "raw OpenSSL loop:    $raw s ($(mib_s "$raw") MiB/s)"
echo "raw, read-ahead:     $ra s ($(mib_s "$ra") MiB/s)"
echo "curl (Linux):        $cu s ($(mib_s "$cu") MiB/s)"
echo "throughput ratio zk_net / raw OpenSSL loop: $(echo "scale=3; $raw / $zk" | bc) (target >= 0.9)"
echo "throughput ratio zk_net / raw loop with read-ahead: $(echo "scale=3; $ra / $zk" | bc)"
med() { sort -n | sed -n "$(( (rounds + 1) / 2 ))p"; }
echo "median per-round ratios (runs back to back): zk_net/raw $(printf '%s\n' "${ratios[@]}" | med), zk_net/raw read-ahead $(printf '%s\n' "${ratios_ra[@]}" | med)"
echo "throughput ratio zk_net / curl:             $(echo "scale=3; $cu / $zk" | bc)"
echo "zk_net process peak working set: $peak MiB, of which $(echo "$peak - $start" | bc) MiB arose during the download"
echo "  (working set before the first call, Wine's own share: $start MiB; raw loop process peak: $raw_peak MiB; target < 16 MiB)"
