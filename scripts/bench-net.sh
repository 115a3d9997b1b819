#!/usr/bin/env bash
# Download benchmark: a 512 MiB file over HTTPS from nginx on loopback, fetched by
#   zk_http_download (zk_net.dll under Wine),
#   (a) a bare OpenSSL read loop over the same OpenSSL build under Wine, with OpenSSL's default
#       receive settings and (a') with zk_net's read-ahead into 64 KiB,
#   (b) Linux curl,
# each writing the same file. Prints each time, the ratios and zk_net's peak working set.
# Then the resume case: the same file through a forwarding proxy (bench/net/cut_proxy.py), once
# whole by zk_http_download and once by zk_http_download_ex with the connection dropped twice
# (at a third and at two thirds of the file) and resumed with Range/If-Range after pauses of
# 1 s and 2 s; the ratio of the two times leaves the pauses out and they are shown apart.
#   scripts/bench-net.sh [BUILD_DIR] [SIZE_MIB] [ROUNDS]
# BENCH_NET_PARTS="peers resume" (default) or one of the two.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/wine-env.sh"
build="${1:-$root/build/test-$ZORVIK_ARCH}"
size_mib="${2:-512}"
rounds="${3:-3}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  (cd "$root" && cmake --preset test -B "$build" >/dev/null)
fi
parts="${BENCH_NET_PARTS:-peers resume}"
cmake --build "$build" -j2 --target zk_net_bench raw_tls_bench zk_net_resume_bench >/dev/null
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
mib_s() { echo "scale=1; $size_mib / $1" | bc; }
med() { sort -n | sed -n "$(( (rounds + 1) / 2 ))p"; }
if [[ " $parts " == *" peers "* ]]; then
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
echo "size: $size_mib MiB, best of $rounds"
echo "zk_http_download:    $zk s ($(mib_s "$zk") MiB/s)"
echo "raw OpenSSL loop:    $raw s ($(mib_s "$raw") MiB/s)"
echo "raw, read-ahead:     $ra s ($(mib_s "$ra") MiB/s)"
echo "curl (Linux):        $cu s ($(mib_s "$cu") MiB/s)"
echo "throughput ratio zk_net / raw OpenSSL loop: $(echo "scale=3; $raw / $zk" | bc) (target >= 0.9)"
echo "throughput ratio zk_net / raw loop with read-ahead: $(echo "scale=3; $ra / $zk" | bc)"
echo "median per-round ratios (runs back to back): zk_net/raw $(printf '%s\n' "${ratios[@]}" | med), zk_net/raw read-ahead $(printf '%s\n' "${ratios_ra[@]}" | med)"
echo "throughput ratio zk_net / curl:             $(echo "scale=3; $cu / $zk" | bc)"
echo "zk_net process peak working set: $peak MiB, of which $(echo "$peak - $start" | bc) MiB arose during the download"
echo "  (working set before the first call, Wine's own share: $start MiB; raw loop process peak: $raw_peak MiB; target < 16 MiB)"
fi

if [[ " $parts " == *" resume "* ]]; then
  proxy_pid=""
  stop_proxy() { [ -z "$proxy_pid" ] || { kill "$proxy_pid" 2>/dev/null || true; wait "$proxy_pid" 2>/dev/null || true; proxy_pid=""; }; }
  start_proxy() {
    stop_proxy; rm -f "$work/proxy.port"
    python3 "$root/bench/net/cut_proxy.py" "$work/proxy.port" "$port" "$@" & proxy_pid=$!
    for _ in $(seq 100); do [ -s "$work/proxy.port" ] && break; sleep 0.05; done
    purl="https://localhost:$(cat "$work/proxy.port")/big.bin"
  }
  trap 'stop_proxy; bench_cleanup' EXIT
  third=$((size_mib * 1048576 / 3))
  whole_times=(); resumed_times=(); pause_times=(); resume_ratios=()
  for r in $(seq "$rounds"); do
    start_proxy
    z="$("$ZK_WINE" "$bench/zk_net_bench.exe" "$purl" "$winout" </dev/null 2>/dev/null)"
    cmp -s "$out" "$work/nginx/www/big.bin" || { echo "zk_http_download through the proxy wrote a different file: $z" >&2; exit 1; }
    whole_times+=("$(echo "$z" | field seconds)")
    start_proxy "$third" "$third"
    rm -f "$out"
    "$ZK_WINE" "$bench/zk_net_resume_bench.exe" "$purl" "$winout" </dev/null >"$work/resume.txt" 2>/dev/null || true
    summary="$(grep '^rc=' "$work/resume.txt")"
    cmp -s "$out" "$work/nginx/www/big.bin" || { echo "the resumed download wrote a different file:" >&2; cat "$work/resume.txt" >&2; exit 1; }
    if ! grep -q 'complete=1' <<<"$summary" || ! grep -q 'attempts=3' <<<"$summary"; then
      echo "the resumed download did not go as planned (two drops, three attempts):" >&2; cat "$work/resume.txt" >&2; exit 1
    fi
    resumed_times+=("$(echo "$summary" | field seconds)"); pause_times+=("$(echo "$summary" | field paused)")
    resume_ratios+=("$(echo "scale=3; ${resumed_times[-1]} / ${whole_times[-1]}" | bc)")
    sed 's/^/    /' "$work/resume.txt" | grep attempt
    echo "resume round $r: whole ${whole_times[-1]} s, resumed ${resumed_times[-1]} s + pauses ${pause_times[-1]} s, ratio ${resume_ratios[-1]}"
  done
  stop_proxy
  wb="$(printf '%s\n' "${whole_times[@]}" | best)"; rb="$(printf '%s\n' "${resumed_times[@]}" | best)"
  echo "resume: $size_mib MiB through the forwarding proxy, best of $rounds"
  echo "zk_http_download, uninterrupted:            $wb s ($(mib_s "$wb") MiB/s)"
  echo "zk_http_download_ex, two drops, resumed:    $rb s without the pauses ($(printf '%s\n' "${pause_times[@]}" | sort -n | head -1) s of pauses)"
  echo "ratio resumed / uninterrupted (pauses left out): best $(echo "scale=3; $rb / $wb" | bc), median per round $(printf '%s\n' "${resume_ratios[@]}" | med) (target <= 1.10)"
fi
