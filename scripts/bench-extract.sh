#!/usr/bin/env bash
# Extraction and installation benchmark: a 7z of about 300 MB in about 2,000 files (and the
# client Zorvik.exe), under Wine, against 7-Zip's own console program (7zr.exe, built here with
# mingw from the same source). Each comparison runs in interleaved rounds (the order within a
# round alternates), every timed run on a settled disk; it prints every pair and the median of
# the ratios.
#   extract: SevenZipExtractor::ExtractAll into a fresh folder vs 7zr into a fresh folder
#            (target <= 1.10).
#   player:  what the player waits for once the archive's last byte is in place, as the launcher
#            runs it (the download step's check of the archive's length and SHA-256; the
#            installation up to its commit: moving aside, extraction, flushing the new files to
#            disk, the version file; then the client started), from the start of the process to
#            the new client's first act, over a folder holding the previous version, vs 7zr over
#            a folder holding the previous version followed by `sync` (target <= 1.00). The old
#            version's removal follows the client start; the time until the launcher ended is
#            printed beside it.
#   install: the whole installation phase with the removal of the old version, vs the same peer.
#   check:   the installation phase with the signed build's file list (every file checked,
#            SHA-256 computed as written) vs without it, on the same data (target <= 1.10).
#   scripts/bench-extract.sh [BUILD_DIR] [ROUNDS]      (ROUNDS: at least 5 for the targets)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$ROOT/scripts/wine-env.sh"
BUILD="$(realpath -m "${1:-$ROOT/build/bench-extract-$ZORVIK_ARCH}")"
ROUNDS="${2:-5}"
DEPS="${ZORVIK_DEPS:-/var/cache/zorvik-deps}"
say() { printf '[bench-extract] %s\n' "$*" >&2; }

if [ ! -f "$BUILD/build.ninja" ]; then  # configured until it succeeds
  (cd "$ROOT" && cmake --preset test -B "$BUILD" >/dev/null)
fi
cmake --build "$BUILD" -j2 --target extract_bench extract_bench_client >/dev/null
BENCH="$BUILD/bench/extract/extract_bench.exe"
CLIENT="$BUILD/bench/extract/extract_bench_client.exe"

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

# The data: ~2,000 files, ~300 MB, part compressible and part not, in 40 folders, and the client;
# with the signed build's file list of it.
DATA="$BUILD/bench/extract/data"
ARCHIVE="$DATA/bench.7z"
LIST="$DATA/bench.files.json"
if [ ! -f "$ARCHIVE" ] || [ ! -f "$LIST" ] || ! 7zz l "$ARCHIVE" Zorvik.exe | grep -q ' Zorvik.exe$'; then
  say "making the test archive (once)"
  rm -rf "$DATA"; mkdir -p "$DATA/tree"
  cp "$CLIENT" "$DATA/tree/Zorvik.exe"
  python3 - "$DATA/tree" "$LIST" <<'PY'
import hashlib, json, os, random, sys
root, listing = sys.argv[1], sys.argv[2]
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
files = []
for d, _, names in os.walk(root):
    for n in names:
        p = os.path.join(d, n)
        body = open(p, 'rb').read()
        files.append({"Path": os.path.relpath(p, root).replace(os.sep, '/'), "Size": len(body),
                      "Sha256": hashlib.sha256(body).hexdigest()})
files.sort(key=lambda f: f["Path"].encode())
json.dump({"Version": "2.0.0.0", "Files": files}, open(listing, 'w'))
print(f'{total / 1e6:.0f} MB', file=sys.stderr)
PY
  (cd "$DATA/tree" && 7zz a -bd -bso0 -bsp0 -t7z -m0=LZMA2 -mx=3 -mmt=2 ../bench.7z . >/dev/null)
  rm -rf "$DATA/tree"
fi
say "archive: $(du -h "$ARCHIVE" | cut -f1) packed, $(7zz l "$ARCHIVE" | tail -n 1 | awk '{print $3/1e6 " MB, " $5 " files"}')"

winpath() { local p="Z:$1"; echo "${p//\//\\}"; }
WIN_ARCHIVE="$(winpath "$ARCHIVE")"
ARCHIVE_SIZE=$(stat -c %s "$ARCHIVE")
ARCHIVE_SHA=$(sha256sum "$ARCHIVE" | cut -c1-64)
now() { date +%s.%N; }
secs() { echo "$2 - $1" | bc -l; }
PAIRS="$DATA/pairs"; rm -rf "$PAIRS"; mkdir -p "$PAIRS"
fail() { say "$1 failed:"; tail "$2" >&2; exit 1; }

# One timed run; prints seconds. Each starts on a settled disk: the run before it may have left
# hundreds of MB being written back, which a run that flushes its files would otherwise wait for.
OUTDIR="$DATA/out"
peer_fresh() {
  rm -rf "$OUTDIR"; mkdir -p "$OUTDIR"; sync
  local t0; t0=$(now)
  "$ZK_WINE" "$PEER" x -y -bd "-o$(winpath "$OUTDIR")" "$WIN_ARCHIVE" >"$DATA/peer.log" 2>&1 || fail 7zr "$DATA/peer.log"
  secs "$t0" "$(now)"
}
ours_fresh() {
  rm -rf "$OUTDIR"; mkdir -p "$OUTDIR"; sync
  local t0; t0=$(now)
  "$ZK_WINE" "$BENCH" "$WIN_ARCHIVE" "$(winpath "$OUTDIR")" >"$DATA/ours.log" 2>&1 || fail ExtractAll "$DATA/ours.log"
  secs "$t0" "$(now)"
}
# 7zr over the previous version, until what it wrote is on disk (`sync`), as the installation
# waits for its new files before the old version goes.
peer_durable() { # $1 = folder
  sync
  local t0; t0=$(now)
  "$ZK_WINE" "$PEER" x -y -bd "-o$(winpath "$1")" "$WIN_ARCHIVE" >"$DATA/peer.log" 2>&1 || fail 7zr "$DATA/peer.log"
  sync
  secs "$t0" "$(now)"
}
# The installation phase over the previous version; the archive lies in the folder under the
# download step's name, and goes with the old version.
ours_install() { # $1 = folder, $2 = file list or ""
  ln -f "$ARCHIVE" "$1/zk_update.archive"
  sync
  local t0; t0=$(now)
  # shellcheck disable=SC2046
  "$ZK_WINE" "$BENCH" --install "$(winpath "$1/zk_update.archive")" "$(winpath "$1")" \
    $([ -n "${2:-}" ] && winpath "$2") >"$DATA/install.log" 2>&1 || fail "the installation" "$DATA/install.log"
  local t1; t1=$(now)
  check_whole "$1"
  secs "$t0" "$t1"
}
# What the player waits for: from the process start to the new client's first act. The time
# until the process ended (the old version removed) goes to $DATA/player.end.
MARK="$DATA/client.mark"
ours_player() { # $1 = folder
  ln -f "$ARCHIVE" "$1/zk_update.archive"
  rm -f "$MARK"
  sync
  local t0; t0=$(now)
  ZK_BENCH_CLIENT_MARK="$(winpath "$MARK")" "$ZK_WINE" "$BENCH" --player "$(winpath "$1/zk_update.archive")" \
    "$(winpath "$1")" "$ARCHIVE_SIZE" "$ARCHIVE_SHA" >"$DATA/player.log" 2>&1 || fail "the player's run" "$DATA/player.log"
  local t1; t1=$(now)
  for _ in $(seq 100); do [ -s "$MARK" ] && break; sleep 0.05; done
  [ -s "$MARK" ] || { say "the client did not start"; exit 1; }
  check_whole "$1"
  secs "$t0" "$t1" >"$DATA/player.end"
  tr -d '\r' <"$DATA/player.log" | grep '^player:' >>"$PAIRS/player.phases" || true
  echo "$(tr -d "\r\n" <"$MARK") / 1000000000 - $t0" | bc -l
}
# After a run the folder holds exactly the new version: no "_" items, no journal, no archive.
check_whole() {
  local left n
  left=$(find "$1" -maxdepth 2 -name '_*' | wc -l)
  n=$(find "$1" -type f | wc -l)
  if [ "$left" != 0 ] || [ -e "$1/zk_update.journal" ] || [ -e "$1/zk_update.archive" ]; then
    say "the run left $left moved-aside items, its journal or its archive in $1"; exit 1
  fi
  [ "$n" -ge 2001 ] || { say "only $n files in $1"; exit 1; }
}
# The previous version, untimed: 7-Zip's extraction of the same archive.
lay_previous() {
  rm -rf "$1"; mkdir -p "$1"
  "$ZK_WINE" "$PEER" x -y -bd "-o$(winpath "$1")" "$WIN_ARCHIVE" >/dev/null 2>&1
}
# Runs ROUNDS interleaved pairs of two commands; each pair goes to $PAIRS/$1 as "ours peer".
pairs() { # name ours-command peer-command
  local name="$1" o p i
  for i in $(seq "$ROUNDS"); do
    if [ $((i % 2)) = 1 ]; then p=$($3); o=$($2); else o=$($2); p=$($3); fi
    echo "$o $p" >>"$PAIRS/$name"
    if [ "$name" = player ]; then cat "$DATA/player.end" >>"$PAIRS/player.end"; fi
    say "$name round $i: $(printf 'ours %.3f s, peer %.3f s' "$o" "$p")"
  done
}

"$ZK_WINE" "$PEER" >/dev/null 2>&1 || true  # warm the prefix and the server

pairs extract ours_fresh peer_fresh
rm -rf "$OUTDIR"

say "installing the previous version into the installation folders (untimed)"
INST_OURS="$DATA/inst-ours"; INST_PEER="$DATA/inst-peer"; INST_LIST="$DATA/inst-list"
for d in "$INST_OURS" "$INST_PEER" "$INST_LIST"; do lay_previous "$d"; done
# Each folder keeps what the last round left, which is the archive's content, as an installed
# previous version would be. The folder with the list gets its index from one untimed run.
ours_install "$INST_LIST" "$LIST" >/dev/null
pairs player "ours_player $INST_OURS" "peer_durable $INST_PEER"
pairs install "ours_install $INST_OURS" "peer_durable $INST_PEER"
pairs check "ours_install $INST_LIST $LIST" "ours_install $INST_OURS"
rm -rf "$INST_OURS" "$INST_PEER" "$INST_LIST"

python3 - "$PAIRS" <<'PY'
import statistics, sys
d = sys.argv[1]
def load(name):
    return [tuple(float(x) for x in line.split()) for line in open(f"{d}/{name}")]
rows = [
    ("extract", "ExtractAll into a fresh folder / 7zr into a fresh folder", 1.10),
    ("player", "archive in place -> new client started / 7zr over the old version + sync", 1.00),
    ("install", "whole installation phase (old version removed) / 7zr over the old version + sync", None),
    ("check", "installation with the file list checked / the same without the list", 1.10),
]
for name, what, target in rows:
    pairs = load(name)
    ratios = [o / p for o, p in pairs]
    med = statistics.median(ratios)
    goal = f", target <= {target:.2f}: {'met' if med <= target else 'MISSED'}" if target else ""
    print(f"{name}: {what}: median ratio {med:.3f} over {len(pairs)} pairs{goal}")
    print("  pairs (ours s / peer s = ratio): " +
          "; ".join(f"{o:.3f}/{p:.3f}={o / p:.3f}" for o, p in pairs))
    if name == "player":
        ends = [float(x) for x in open(f"{d}/player.end")]
        print("  until the launcher ended (old version removed after the client start): " +
              "; ".join(f"{e:.3f}" for e in ends) + f" s, median {statistics.median(ends):.3f} s")
        print("  inside the process (from its first instruction), per round:")
        for line in open(f"{d}/player.phases"):
            print("    " + line.strip())
PY
