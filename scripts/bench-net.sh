#!/usr/bin/env bash
# Download benchmark: a 512 MiB file over HTTPS from nginx on loopback, fetched in every round by
#   zk_http_download_ex as the download step calls it (zk_net.dll under Wine),
#   Linux curl,
#   zk_http_download (8 KiB writes, one progress call per write, as documented),
#   a bare OpenSSL read loop over the same OpenSSL build under Wine, with OpenSSL's default
#       receive settings and with a 64 KiB read-ahead,
# each into a fresh copy of the same file (the old one removed first, outside the timing). The
# order flips from round to round; each round's ratios compare runs of that round. Prints every
# round, the median of the per-round ratios and zk_net's peak working set.
# Then the resume case: the same file through a forwarding proxy (bench/net/cut_proxy.py), once
# whole by zk_http_download_ex and once by zk_http_download_ex with the connection dropped twice
# (at a third and at two thirds of the file) and resumed with Range/If-Range after pauses of
# 1 s and 2 s; the ratio of the two times leaves the pauses out and they are shown apart.
#   scripts/bench-net.sh [BUILD_DIR] [SIZE_MIB] [ROUNDS]
# BENCH_NET_PARTS="peers resume" (default) or one of the two.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/wine-env.sh"
build="${1:-$root/build/test-$ZORVIK_ARCH}"
size_mib="${2:-512}"
rounds="${3:-5}"
if [ ! -f "$build/build.ninja" ]; then  # configured until it succeeds
  (cd "$root" && cmake --preset test -B "$build" >/dev/null)
fi
parts="${BENCH_NET_PARTS:-peers resume}"
cmake --build "$build" -j2 --target zk_net_bench raw_tls_bench zk_net_resume_bench >/dev/null
bench="$build/bench/net"
. "$root/scripts/bench-serve.sh"
winout="Z:${out//\//\\}"
served="$work/nginx/www/big.bin"
echo "architecture: $ZORVIK_ARCH ($("$ZK_WINE" --version 2>/dev/null || echo wine)), $size_mib MiB, $rounds rounds"

field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
ratio() { echo "scale=3; $1 / $2" | bc; }
med() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
mib_s() { echo "scale=1; $size_mib / $1" | bc; }
check() { cmp -s "$out" "$served" || { echo "$1 wrote a different file" >&2; exit 1; }; }
# One timed run into a fresh file; prints the program's result line.
run() { # name command...
  local name="$1"; shift
  rm -f "$out"
  "$@" </dev/null >"$work/run.txt" 2>/dev/null || { echo "$name failed: $(cat "$work/run.txt")" >&2; exit 1; }
  check "$name"
  cat "$work/run.txt"
}
run_ex() { run zk_http_download_ex "$ZK_WINE" "$bench/zk_net_bench.exe" "$url" "$winout" ex; }
run_dl() { run zk_http_download "$ZK_WINE" "$bench/zk_net_bench.exe" "$url" "$winout"; }
run_raw() { run "raw loop" "$ZK_WINE" "$bench/raw_tls_bench.exe" localhost "$port" /big.bin "$winout"; }
run_raw_ra() { run "raw loop (read-ahead)" "$ZK_WINE" "$bench/raw_tls_bench.exe" localhost "$port" /big.bin "$winout" readahead; }
run_curl() {
  local t0 t1
  rm -f "$out"
  t0=$(date +%s.%N); curl -s --cacert "$pki/ca.pem" -o "$out" "$url"; t1=$(date +%s.%N)
  check curl
  echo "seconds=$(echo "$t1 - $t0" | bc)"
}

if [[ " $parts " == *" peers "* ]]; then
  r_ex=(); r_dl=(); r_ra=(); r_raw=(); peaks=(); starts=(); t_ex=(); t_curl=()
  for r in $(seq "$rounds"); do
    order="ex curl dl raw_ra raw"
    [ $((r % 2)) -eq 0 ] && order="raw raw_ra dl curl ex"
    declare -A t=()
    for p in $order; do
      line="$("run_$p")"
      t[$p]="$(echo "$line" | field seconds)"
      if [ "$p" = ex ] || [ "$p" = dl ]; then
        peaks+=("$(echo "$line" | field peak_ws_mib)"); starts+=("$(echo "$line" | field start_ws_mib)")
      fi
    done
    t_ex+=("${t[ex]}"); t_curl+=("${t[curl]}")
    r_ex+=("$(ratio "${t[curl]}" "${t[ex]}")"); r_dl+=("$(ratio "${t[curl]}" "${t[dl]}")")
    r_ra+=("$(ratio "${t[raw_ra]}" "${t[ex]}")"); r_raw+=("$(ratio "${t[raw]}" "${t[dl]}")")
    echo "round $r ($order): zk_http_download_ex ${t[ex]} s, curl ${t[curl]} s, zk_http_download ${t[dl]} s," \
      "raw read-ahead ${t[raw_ra]} s, raw ${t[raw]} s; curl/ex ${r_ex[-1]}, curl/download ${r_dl[-1]}"
    unset t
  done
  peak="$(printf '%s\n' "${peaks[@]}" | sort -n | tail -1)"
  start="$(printf '%s\n' "${starts[@]}" | sort -n | head -1)"
  mex="$(printf '%s\n' "${t_ex[@]}" | med)"; mcu="$(printf '%s\n' "${t_curl[@]}" | med)"
  echo "median times: zk_http_download_ex $mex s ($(mib_s "$mex") MiB/s), curl $mcu s ($(mib_s "$mcu") MiB/s)"
  echo "pairs curl/zk_http_download_ex: ${r_ex[*]}"
  echo "throughput ratio zk_http_download_ex / curl, median of $rounds rounds: $(printf '%s\n' "${r_ex[@]}" | med) (target >= 0.75)"
  echo "pairs curl/zk_http_download: ${r_dl[*]}"
  echo "throughput ratio zk_http_download / curl, median: $(printf '%s\n' "${r_dl[@]}" | med)"
  echo "throughput ratio zk_http_download_ex / raw OpenSSL loop with read-ahead, median: $(printf '%s\n' "${r_ra[@]}" | med)"
  echo "throughput ratio zk_http_download / raw OpenSSL loop, median: $(printf '%s\n' "${r_raw[@]}" | med)"
  echo "zk_net process peak working set: $peak MiB, of which $(echo "$peak - $start" | bc) MiB arose during the download"
  echo "  (working set before the first call, Wine's own share: $start MiB)"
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
  whole() {
    start_proxy
    z="$(run "zk_http_download_ex through the proxy" "$ZK_WINE" "$bench/zk_net_bench.exe" "$purl" "$winout" ex)"
    whole_times+=("$(echo "$z" | field seconds)")
  }
  resumed() {
    start_proxy "$third" "$third"
    rm -f "$out"
    "$ZK_WINE" "$bench/zk_net_resume_bench.exe" "$purl" "$winout" </dev/null >"$work/resume.txt" 2>/dev/null || true
    summary="$(grep '^rc=' "$work/resume.txt")"
    check "the resumed download"
    if ! grep -q 'complete=1' <<<"$summary" || ! grep -q 'attempts=3' <<<"$summary"; then
      echo "the resumed download did not go as planned (two drops, three attempts):" >&2; cat "$work/resume.txt" >&2; exit 1
    fi
    resumed_times+=("$(echo "$summary" | field seconds)"); pause_times+=("$(echo "$summary" | field paused)")
  }
  for r in $(seq "$rounds"); do
    if [ $((r % 2)) -eq 1 ]; then whole; resumed; else resumed; whole; fi
    resume_ratios+=("$(ratio "${resumed_times[-1]}" "${whole_times[-1]}")")
    sed 's/^/    /' "$work/resume.txt" | grep attempt
    echo "resume round $r: whole ${whole_times[-1]} s, resumed ${resumed_times[-1]} s + pauses ${pause_times[-1]} s, ratio ${resume_ratios[-1]}"
  done
  stop_proxy
  wm="$(printf '%s\n' "${whole_times[@]}" | med)"; rm_="$(printf '%s\n' "${resumed_times[@]}" | med)"
  echo "resume: $size_mib MiB through the forwarding proxy, median of $rounds rounds"
  echo "zk_http_download_ex, uninterrupted:         $wm s ($(mib_s "$wm") MiB/s)"
  echo "zk_http_download_ex, two drops, resumed:    $rm_ s without the pauses ($(printf '%s\n' "${pause_times[@]}" | med) s of pauses)"
  echo "pairs resumed/uninterrupted: ${resume_ratios[*]}"
  echo "ratio resumed / uninterrupted (pauses left out), median: $(printf '%s\n' "${resume_ratios[@]}" | med) (target <= 1.10)"
fi
