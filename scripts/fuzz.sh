#!/usr/bin/env bash
# Builds the native libFuzzer targets of the parsers (clang, ASan, UBSan; preset native-fuzz)
# and runs each one in turn for a bounded time, starting from its seeds in fuzz/corpus/<target>.
#
#   scripts/fuzz.sh                      every target, FUZZ_SECONDS each (default 5, as CI runs it)
#   FUZZ_SECONDS=600 scripts/fuzz.sh     a long run: ten minutes per target
#   scripts/fuzz.sh url gzip             only the named targets
#   scripts/fuzz.sh --seeds              only replay the seeds (regression cases), no fuzzing
#
# Environment: FUZZ_BUILD (build folder, default build/native-fuzz), FUZZ_WORK (new corpus
# entries and crash files, default $FUZZ_BUILD/work; the seeds in the repository are never
# written to), FUZZ_RSS_MB (memory limit per target, default 2048).
# Targets run one after another: the machine's cores are shared. Exit status: 0 when no
# target found anything; 1 with the crash files named otherwise; 2 when the build failed.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${FUZZ_BUILD:-$ROOT/build/native-fuzz}"
WORK="${FUZZ_WORK:-$BUILD/work}"
SECONDS_EACH="${FUZZ_SECONDS:-5}"
RSS_MB="${FUZZ_RSS_MB:-2048}"
ALL=(url http_head chunked gzip range version manifest markup layout text chunk_list)

seeds_only=0
targets=()
for a in "$@"; do
  case "$a" in
    --seeds) seeds_only=1 ;;
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
    *) targets+=("$a") ;;
  esac
done
[ ${#targets[@]} -gt 0 ] || targets=("${ALL[@]}")

say() { printf '[fuzz] %s\n' "$*" >&2; }

if ! command -v clang++ >/dev/null; then
  say "clang++ not found (scripts/bootstrap.sh installs clang and libclang-rt-14-dev)"
  exit 2
fi
# Configured again until a configure has succeeded (build.ninja is its last step): a folder
# left by a failed one (a missing package, since installed) mends itself.
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DZORVIK_NATIVE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >"$BUILD.configure.log" 2>&1 \
    || { cat "$BUILD.configure.log" >&2; rm -f "$BUILD/CMakeCache.txt"; say "configure failed"; exit 2; }
fi
cmake --build "$BUILD" -j2 >"$BUILD.build.log" 2>&1 || { tail -50 "$BUILD.build.log" >&2; say "build failed"; exit 2; }

found=0
for t in "${targets[@]}"; do
  exe="$BUILD/fuzz/fuzz_$t"
  seeds="$ROOT/fuzz/corpus/$t"
  [ -x "$exe" ] || { say "no target named $t"; exit 2; }
  mkdir -p "$WORK/corpus/$t" "$WORK/artifacts"
  log="$WORK/$t.log"
  if [ $seeds_only -eq 1 ]; then
    args=(-runs=0 "$seeds")
  else
    args=(-max_total_time="$SECONDS_EACH" -print_final_stats=1 "$WORK/corpus/$t" "$seeds")
  fi
  set +e
  "$exe" -rss_limit_mb="$RSS_MB" -timeout=20 -max_len=65536 \
    -artifact_prefix="$WORK/artifacts/$t-" "${args[@]}" >"$log" 2>&1
  rc=$?
  set -e
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  rate=$(grep -o 'exec/s: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  if [ $rc -ne 0 ]; then
    found=1
    say "$t: FAILED (exit $rc); log $log"
    grep -E 'ERROR|invariant failed|SUMMARY|Test unit written' "$log" | head -8 >&2 || true
  else
    say "$t: ok  runs=${runs:-?} exec/s=${rate:-?} cov=${cov:-?}"
  fi
done
exit $found
