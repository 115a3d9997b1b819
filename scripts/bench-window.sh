#!/usr/bin/env bash
# The update window's cost: a 1 GiB file over HTTPS from nginx on loopback, downloaded by
# zk_http_download alone and with the update window open (the progress messages the download step posts),
# alternately in one process. Prints the main thread's CPU time as a share of the download's
# wall time (target < 5 %) and the wall-time ratio window / alone of each round with their median
# (target <= 1.05).
#   scripts/bench-window.sh [BUILD_DIR] [SIZE_MIB] [ROUNDS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# One display for the whole run: Wine's desktop process stays on the display it first met.
if [ -z "${DISPLAY:-}" ]; then exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"; fi
. "$root/scripts/wine-env.sh"
"$ZK_WINESERVER" -k >/dev/null 2>&1 || true   # a wineserver left from another display
build="${1:-$root/build/test-$ZORVIK_ARCH}"
size_mib="${2:-1024}"
rounds="${3:-5}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  (cd "$root" && cmake --preset test -B "$build" >/dev/null)
fi
cmake --build "$build" -j2 --target window_bench >/dev/null
. "$root/scripts/bench-serve.sh"
trap 'bench_cleanup; "$ZK_WINESERVER" -k >/dev/null 2>&1 || true' EXIT

cmd=("$ZK_WINE" "$build/bench/window/window_bench.exe" "$url" "Z:${out//\//\\}" "$rounds")
"${cmd[@]}" </dev/null >"$work/result.txt" 2>"$work/stderr.txt" || { cat "$work/result.txt"; tail -20 "$work/stderr.txt" >&2; echo "benchmark failed" >&2; exit 1; }
cmp -s "$out" "$work/nginx/www/big.bin" || { echo "the download differs from the served file" >&2; exit 1; }
cat "$work/result.txt"
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
alone="$(grep 'mode=alone' "$work/result.txt" | field seconds | sort -n | head -1)"
win="$(grep 'mode=window' "$work/result.txt" | field seconds | sort -n | head -1)"
# Window / alone of each round (the two run back to back), and their median.
pairs="$(paste <(grep 'mode=window' "$work/result.txt" | field seconds) <(grep 'mode=alone' "$work/result.txt" | field seconds) |
  awk '{printf "%.3f\n", $1 / $2}')"
median="$(echo "$pairs" | sort -n | awk '{v[NR]=$1} END {if (NR % 2) print v[(NR+1)/2]; else printf "%.3f\n", (v[NR/2]+v[NR/2+1])/2}')"
# CPU share per round (main thread CPU / that round's download wall time); the worst round counts.
share="$(grep 'mode=window' "$work/result.txt" | awk '{for(i=1;i<=NF;i++){split($i,kv,"="); v[kv[1]]=kv[2]} printf "%.4f\n", v["main_cpu"]/v["seconds"]}' | sort -n | tail -1)"
echo "size: $size_mib MiB, $rounds rounds"
echo "zk_http_download alone, best:      $alone s"
echo "with the update window open, best: $win s"
echo "wall-time ratio window / alone per round: $(echo "$pairs" | tr '\n' ' ')"
echo "wall-time ratio window / alone, median: $median (target <= 1.05)"
echo "main thread CPU / download wall time (worst round): $(echo "scale=2; $share * 100" | bc) % (target < 5 %)"
