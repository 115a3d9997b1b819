#!/usr/bin/env bash
# Extraction benchmark: a 7z of about 300 MB in about 2,000 files, under Wine, against 7-Zip's
# own console program (7zr.exe, built here with mingw from the same source), alternately:
#   extract:  SevenZipExtractor::ExtractAll into a fresh folder vs 7zr into a fresh folder
#             (target <= 1.10);
#   install:  the update worker's whole installation phase (journal, moving aside what the
#             archive replaces, extraction, flushing the new files to disk, removal of the old
#             items) over a folder holding the previous version, vs 7zr overwriting a folder
#             holding the previous version (target <= 1.15); for comparison also vs 7zr
#             followed by `sync`, since 7-Zip leaves its files to be written out later.
# Prints the best time of each and the ratios.
#   scripts/bench-extract.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$ROOT/scripts/wine-env.sh"
BUILD="${1:-$ROOT/build/bench-extract-$ZORVIK_ARCH}"
ROUNDS="${2:-3}"
DEPS="${ZORVIK_DEPS:-/var/cache/zorvik-deps}"
say() { printf '[bench-extract] %s\n' "$*" >&2; }

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  (cd "$ROOT" && cmake --preset test -B "$BUILD" >/dev/null)
fi
cmake --build "$BUILD" -j2 --target extract_bench >/dev/null
BENCH="$BUILD/bench/extract/extract_bench.exe"

# 7-Zip's console program from the same source, for the same architecture.
SRC=$(find "$DEPS/src" -mindepth 1 -maxdepth 1 -type d -name '7zip-*' | sort -V | tail -n 1)
PEER_DIR="$BUILD/bench/extract/7zr"
PEER="$PEER_DIR/7zr.exe"
if [ ! -f "$PEER" ]; then
  say "building 7zr.exe from $(basename "$SRC")"
  mkdir -p "$PEER_DIR"
  x64=(); [ "$ZORVIK_ARCH" = x86_64 ] && x64=(IS_X64=1)
  make -s -C "$SRC/CPP/7zip/Bundles/Alone7z" -f makefile.gcc -j2 IS_MINGW=1 MSYSTEM=1 "${x64[@]}" \
    O="$PEER_DIR" CC="$ZORVIK_ARCH-w64-mingw32-gcc-posix" CXX="$ZORVIK_ARCH-w64-mingw32-g++-posix" \
    RC="$ZORVIK_ARCH-w64-mingw32-windres" >"$PEER_DIR/build.log" 2>&1 \
    || { tail -20 "$PEER_DIR/build.log" >&2; exit 1; }
fi

# The data: ~2,000 files, ~300 MB, part compressible and part not, in 40 folders.
DATA="$BUILD/bench/extract/data"
ARCHIVE="$DATA/bench.7z"
if [ ! -f "$ARCHIVE" ]; then
  say "making the test archive (once)"
  rm -rf "$DATA"; mkdir -p "$DATA/tree"
  python3 - "$DATA/tree" <<'PY'
import os, random, sys
root = sys.argv[1]
r = random.Random(1)
words = [bytes(r.choice(b'abcdefghijklmnopqrstuvwxyz') for _ in range(r.randint(2, 9))) for _ in range(4000)]
text = b' '.join(r.choice(words) for _ in range(400000))  # ~2.4 MB of word salad
total = 0
for i in range(2000):
    d = os.path.join(root, f'dir{i % 40:02d}')
    os.makedirs(d, exist_ok=True)
    size = r.choice([4096, 20000, 60000, 150000, 300000, 450000])
    start = r.randrange(0, len(text) - size)
    body = text[start:start + size] if i % 3 else os.urandom(size)
    open(os.path.join(d, f'file{i:04d}.bin'), 'wb').write(body)
    total += size
print(f'{total / 1e6:.0f} MB', file=sys.stderr)
PY
  (cd "$DATA/tree" && 7zz a -bd -bso0 -bsp0 -t7z -m0=LZMA2 -mx=3 -mmt=2 ../bench.7z . >/dev/null)
  rm -rf "$DATA/tree"
fi
say "archive: $(du -h "$ARCHIVE" | cut -f1) packed, $(7zz l "$ARCHIVE" | tail -n 1 | awk '{print $3/1e6 " MB, " $5 " files"}')"

WIN_ARCHIVE="Z:${ARCHIVE//\//\\}"
OUTDIR="$DATA/out"
winpath() { echo "Z:${1//\//\\}"; }
secs() { echo "$2 - $1" | bc -l; }
# Each timed run starts on a settled disk: the run before it may have left hundreds of MB being
# written back (7-Zip's overwritten files are written out as they are closed), which a run that
# flushes its files would otherwise wait for.
run() { # $1 = ours|peer; prints seconds
  rm -rf "$OUTDIR"; mkdir -p "$OUTDIR"; sync
  local t0 t1
  t0=$(date +%s.%N)
  if [ "$1" = ours ]; then
    "$ZK_WINE" "$BENCH" "$WIN_ARCHIVE" "$(winpath "$OUTDIR")" >"$DATA/ours.log" 2>&1 || { tail "$DATA/ours.log" >&2; exit 1; }
  else
    "$ZK_WINE" "$PEER" x -y -bd "-o$(winpath "$OUTDIR")" "$WIN_ARCHIVE" >"$DATA/peer.log" 2>&1 || { tail "$DATA/peer.log" >&2; exit 1; }
  fi
  t1=$(date +%s.%N)
  secs "$t0" "$t1"
}
# Installation over the previous version: each folder keeps what the last round left, which is
# the archive's content, as an installed previous version would be.
INST_OURS="$DATA/inst-ours"; INST_PEER="$DATA/inst-peer"
install_run() { # $1 = ours|peer|durable; prints seconds
  local t0 t1
  if [ "$1" = ours ]; then
    ln -f "$ARCHIVE" "$INST_OURS/bench.7z"  # the worker deletes its archive after success
    sync; t0=$(date +%s.%N)
    "$ZK_WINE" "$BENCH" --install "$(winpath "$INST_OURS/bench.7z")" "$(winpath "$INST_OURS")" \
      >"$DATA/install-ours.log" 2>&1 || { tail "$DATA/install-ours.log" >&2; exit 1; }
  else
    sync; t0=$(date +%s.%N)
    "$ZK_WINE" "$PEER" x -y -bd "-o$(winpath "$INST_PEER")" "$WIN_ARCHIVE" >"$DATA/install-peer.log" 2>&1 \
      || { tail "$DATA/install-peer.log" >&2; exit 1; }
    # "durable": the same, then until what it wrote is on disk, as the installation waits for
    # its new files before the old version goes.
    if [ "$1" = durable ]; then sync; fi
  fi
  t1=$(date +%s.%N)
  secs "$t0" "$t1"
}
"$ZK_WINE" "$PEER" >/dev/null 2>&1 || true  # warm the prefix and the server
best() { [ -z "$1" ] || (( $(echo "$2 < $1" | bc -l) )) && echo "$2" || echo "$1"; }
best_ours=; best_peer=
for i in $(seq "$ROUNDS"); do
  p=$(run peer); o=$(run ours)
  n=$(find "$OUTDIR" -type f | wc -l)
  say "round $i: 7zr ${p}s, ExtractAll ${o}s ($n files)"
  best_peer=$(best "$best_peer" "$p"); best_ours=$(best "$best_ours" "$o")
done
rm -rf "$OUTDIR"
say "installing the previous version into both installation folders (untimed)"
for d in "$INST_OURS" "$INST_PEER"; do
  rm -rf "$d"; mkdir -p "$d"
  "$ZK_WINE" "$PEER" x -y -bd "-o$(winpath "$d")" "$WIN_ARCHIVE" >/dev/null 2>&1
done
best_inst=; best_inst_peer=; best_durable=
for i in $(seq "$ROUNDS"); do
  p=$(install_run peer); o=$(install_run ours); d=$(install_run durable)
  n=$(find "$INST_OURS" -type f | wc -l)
  left=$(find "$INST_OURS" -maxdepth 1 -name '_*' | wc -l)
  if [ "$left" != 0 ] || [ -e "$INST_OURS/zk_update.journal" ]; then
    say "installation left $left moved-aside items or its journal"; exit 1
  fi
  say "round $i: 7zr over the old version ${p}s (${d}s until on disk), installation phase ${o}s ($n files)"
  best_inst_peer=$(best "$best_inst_peer" "$p"); best_inst=$(best "$best_inst" "$o")
  best_durable=$(best "$best_durable" "$d")
done
rm -rf "$INST_OURS" "$INST_PEER"
printf 'extract: ExtractAll %.2f s, 7zr %.2f s, ratio %.3f (target <= 1.10)\n' \
  "$best_ours" "$best_peer" "$(echo "$best_ours / $best_peer" | bc -l)"
printf 'install: installation phase %.2f s, 7zr over the old version %.2f s, ratio %.3f (target <= 1.15)\n' \
  "$best_inst" "$best_inst_peer" "$(echo "$best_inst / $best_inst_peer" | bc -l)"
printf 'install, for comparison: 7zr over the old version until on disk %.2f s, ratio %.3f\n' \
  "$best_durable" "$(echo "$best_inst / $best_durable" | bc -l)"
