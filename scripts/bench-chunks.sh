#!/usr/bin/env bash
# Chunk benchmark, in one run, on a build with one 1 GiB incompressible file (and a few small ones):
#   fetched: for B = A with 1 MiB overwritten in the middle, with 1 MB inserted in the middle, and
#            with 1 MiB appended, each published by zorvik-publish into a copy of the folder that
#            holds A's publication: the bytes a launcher holding A (and A's chunk lists) fetches
#            (the new chunks' packed bytes; the file list, the changed files' chunk lists and
#            their segments it does not hold; target <= 1.3 MiB each), beside
#            fixed 1 MiB blocks over the same files (measured here) and the figures other systems
#            give for the same edits (quoted); and how much the folder grew against the new
#            chunks' packed size (target <= 1.1 x).
#   cut:     the launcher's cut and hash of the installed file (chunk_cut_bench under Wine, the
#            launcher's own code) against sha256sum over it, warmed once, then alternately
#            (target: throughput ratio >= 1.0).
#   make:    zorvik-publish make of A into an empty folder against 7zz a of its full package alone
#            with the tool's own options (target <= 2.0 x).
#   update:  the update of an installation of A (with A's chunk lists kept) to each edit through the
#            update worker (chunk_update_bench under Wine) against nginx on loopback, against
#            copying the new file once and syncing (target <= 1.5 x); the bytes nginx sent for it.
# The data is made once and kept in BUILD_DIR/bench/chunks/data.
#   scripts/bench-chunks.sh [BUILD_DIR] [ROUNDS]
# BENCH_CHUNKS_PARTS=update: only the update (the publications made once, untimed).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/wine-env.sh"
build="${1:-$root/build/test-$ZORVIK_ARCH}"
rounds="${2:-3}"
say() { printf '[bench-chunks] %s\n' "$*" >&2; }
[ "$rounds" -ge 1 ] || { say "ROUNDS must be at least 1"; exit 2; }
if [ ! -f "$build/CMakeCache.txt" ]; then
  (cd "$root" && cmake --preset test -B "$build" >/dev/null)
fi
build="$(cd "$build" && pwd)"  # the peer's archive is written from inside the build
cmake "$build" >/dev/null  # picks up the benchmark's folder in a build configured before it
cmake --build "$build" -j6 --target chunk_cut_bench >/dev/null
bench="$build/bench/chunks/chunk_cut_bench.exe"
publish_build="$root/build/publish"
[ -f "$publish_build/CMakeCache.txt" ] || cmake -S "$root/publish" -B "$publish_build" >/dev/null
cmake --build "$publish_build" -j6 >/dev/null
publisher="$publish_build/zorvik-publish"

base="$build/bench/chunks"
data="$base/data"
work="$base/work"
rm -rf "$work"; mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

if [ ! -f "$data/builds.done" ]; then
  say "making build A and its three edits (once)"
  rm -rf "$data"; mkdir -p "$data"
  python3 - "$data" <<'PY'
import os, sys
data = sys.argv[1]
MiB = 1 << 20
big = os.urandom(1024 * MiB)
edits = {
    'A': big,
    'overwrite': big[:512 * MiB] + os.urandom(MiB) + big[513 * MiB:],
    'insert': big[:512 * MiB] + os.urandom(1000000) + big[512 * MiB:],
    'resize': big + os.urandom(MiB),
}
for n, (name, blob) in enumerate(edits.items()):
    root = f'{data}/{name}'
    os.makedirs(f'{root}/data')
    with open(f'{root}/data/big.pak', 'wb') as f:
        f.write(blob)
    with open(f'{root}/versionConfig.dat', 'w') as f:
        f.write(f'1.0.0.{n + 1}' if name == 'A' else '1.0.1.0')
    for i in range(20):
        with open(f'{root}/data/small{i}.cfg', 'wb') as f:
            f.write((f'setting {i}\n' * 200).encode())
PY
  echo 'notes' > "$data/notes.txt"
  touch "$data/builds.done"
fi

make_into() {  # build, out
  "$publisher" make --new "$data/$1" --notes "$data/notes.txt" --base-url https://cdn.example/z --out "$2" >/dev/null
}
now() { date +%s.%N; }

parts="${BENCH_CHUNKS_PARTS:-all}"
say "make against 7zz a, $rounds round(s)"
make_times=() sz_times=()
make_rounds=$rounds
[ "$parts" = all ] || make_rounds=1
for ((r = 0; r < make_rounds; r++)); do
  rm -rf "$work/pub" "$work/a.7z"
  t0=$(now); (cd "$data/A" && 7zz a -t7z -mx=5 -ms=off -bso0 -bsp0 "$work/a.7z" versionConfig.dat data >/dev/null); t1=$(now)
  make_into A "$work/pub"; t2=$(now)
  sz_times+=("$(echo "$t1 - $t0" | bc)"); make_times+=("$(echo "$t2 - $t1" | bc)")
done

say "publications of the three edits over A's"
for e in overwrite insert resize; do
  cp -al "$work/pub" "$work/pub-$e"
  make_into "$e" "$work/pub-$e"
done

if [ "$parts" = all ]; then
say "cut and hash under Wine against sha256sum, $rounds round(s)"
winfile="Z:${data//\//\\}\\A\\data\\big.pak"
# Output to a file, never a pipe: Wine's helpers may hold a pipe open after the program ends.
"$ZK_WINE" "$bench" "$winfile" 1 >"$work/cut.txt" 2>&1
sha256sum "$data/A/data/big.pak" >/dev/null
cut_times=() sum_times=()
for ((r = 0; r < rounds; r++)); do
  "$ZK_WINE" "$bench" "$winfile" 1 >"$work/cut.txt" 2>&1
  cut_times+=("$(awk '/^cut/ {print $6}' "$work/cut.txt")")
  t0=$(now); sha256sum "$data/A/data/big.pak" >/dev/null; t1=$(now)
  sum_times+=("$(echo "$t1 - $t0" | bc)")
done

python3 - "$data" "$work" "${make_times[*]}" "${sz_times[*]}" "${cut_times[*]}" "${sum_times[*]}" <<'PY'
import hashlib, json, os, statistics, sys
data, work = sys.argv[1], sys.argv[2]
make_t, sz_t, cut_t, sum_t = ([float(x) for x in a.split()] for a in sys.argv[3:7])
MiB = 1 << 20

def varint(b, at):
    v = s = 0
    while True:
        v |= (b[at] & 0x7F) << s
        s += 7
        at += 1
        if not b[at - 1] & 0x80:
            return v, at

def read_packs(b, at):
    n, at = varint(b, at)
    packs = []
    for _ in range(n):
        d, at = b[at:at + 32].hex(), at + 32
        size, at = varint(b, at)
        packs.append(d)
    return packs, at

def entries(b, at, fields):
    n, at = varint(b, at)
    out = []
    for _ in range(n):
        d, at = b[at:at + 32], at + 32
        f = []
        for _ in range(fields):
            v, at = varint(b, at)
            f.append(v)
        out.append((d, *f))
    return out

def chunks_of(pub, list_ref):
    """(chunks as (digest, length, packed), segments as (digest, length), the index's length)."""
    b = open(f'{pub}/chunks/{list_ref["Sha256"]}.list', 'rb').read()
    at = 5
    for _ in range(4):
        _, at = varint(b, at)
    packs, at = read_packs(b, at)
    chunks, segments = [], []
    for d, length, pack, offset, _, _ in entries(b, at, 5):
        with open(f'{pub}/chunks/{packs[pack]}.pack', 'rb') as f:
            f.seek(offset)
            seg = f.read(length)
        _, sat = read_packs(seg, 5)
        chunks += [(cd, n, p) for cd, n, _, _, p in entries(seg, sat, 4)]
        segments.append((d, length))
    return chunks, segments, len(b)

def listed(pub, version):
    name = f'Zorvik-{version}.files.json'
    raw = open(f'{pub}/{name}', 'rb').read()
    return {f['Path']: f for f in json.loads(raw)['Files']}, len(raw)

def blocks(path):
    out = []
    with open(path, 'rb') as f:
        while b := f.read(MiB):
            out.append(hashlib.sha256(b).digest())
    return out

a_files, _ = listed(f'{work}/pub', '1.0.0.1')
held, held_segments = set(), set()
for f in a_files.values():
    got, segs, _ = chunks_of(f'{work}/pub', f['Chunks'])
    held |= {d for d, _, _ in got}
    held_segments |= {d for d, _ in segs}
a_blocks = set(blocks(f'{data}/A/data/big.pak'))
theirs = {'overwrite': 'content-defined 64 KiB 1.09 MiB, fixed ~1 MiB chunks ~2 MiB, patch-from 1.12-1.28 MiB',
          'insert': 'content-defined 64 KiB 1.11 MiB, fixed chunks 513 MiB (of 1 GiB), patch-from 1.12-1.28 MiB',
          'resize': 'content-defined 64 KiB 1.19 MiB, patch-from 1.12-1.28 MiB'}
print('case       fetched (MiB)  chunks  lists  fixed 1 MiB blocks  growth/new packed  others (their figures)')
for e in ('overwrite', 'insert', 'resize'):
    pub = f'{work}/pub-{e}'
    files, list_bytes = listed(pub, '1.0.1.0')
    new, seen, metadata = 0, set(), list_bytes
    for p, f in files.items():
        if p in a_files and a_files[p]['Sha256'] == f['Sha256']:
            continue
        got, segs, size = chunks_of(pub, f['Chunks'])
        # The index, and the segments the installed build's kept lists do not hold.
        metadata += size + sum(n for d, n in segs if d not in held_segments)
        for d, _, packed in got:
            if d not in held and d not in seen:
                seen.add(d)
                new += packed
    fixed = sum(MiB for b in blocks(f'{data}/{e}/data/big.pak') if b not in a_blocks)
    before = {n for n in os.listdir(f'{work}/pub/chunks')}
    grown = sum(os.path.getsize(f'{pub}/chunks/{n}') for n in os.listdir(f'{pub}/chunks') if n not in before)
    print(f'{e:<10} {(new + metadata) / MiB:13.3f} {new / MiB:7.3f} {metadata / MiB:6.3f} {fixed / MiB:19.1f}'
          f' {grown / max(new, 1):19.3f}   {theirs[e]}')
med = statistics.median
print(f'make       {med(make_t):.2f} s against 7zz a {med(sz_t):.2f} s: ratio {med(make_t) / med(sz_t):.2f} '
      f'(target <= 2.0; rounds {" ".join(f"{m / s:.2f}" for m, s in zip(make_t, sz_t))})')
print(f'cut+hash   {1024 / med(cut_t):.0f} MiB/s under Wine against sha256sum {1024 / med(sum_t):.0f} MiB/s: '
      f'throughput ratio {med(sum_t) / med(cut_t):.2f} (target >= 1.0)')
PY
fi

say "the update through the worker against copying the file once and syncing, $rounds round(s)"
cmake --build "$build" -j6 --target chunk_update_bench >/dev/null
updater="$build/bench/chunks/chunk_update_bench.exe"
serve="$work/serve"
pki="$build/pki"; [ -f "$pki/ca.pem" ] || pki="$root/build/pki"
trap '"$root/tests/servers/nginx-fixture.sh" stop "$serve" || true; rm -rf "$work"' EXIT
"$root/tests/servers/nginx-fixture.sh" start "$serve" "$pki" >/dev/null
port="$(cat "$serve/port")"
cp -al "$work/pub" "$serve/www/A"
for e in overwrite insert resize; do cp -al "$work/pub-$e" "$serve/www/$e"; done
win() { printf 'Z:%s' "${1//\//\\}"; }
logged() { wc -c <"$serve/access.log"; }
sent_since() {  # log offset: body bytes nginx sent since
  tail -c +"$(($1 + 1))" "$serve/access.log" | sed -n 's/.*HTTP\/[0-9.]*" [0-9]* \([0-9]*\) .*/\1/p' |
    awk '{s += $1} END {print s + 0}'
}
update() {  # folder publication version [repair]: prints seconds
  local list="$serve/www/$2/Zorvik-$3.files.json" pkg="$serve/www/$2/Zorvik-$3.7z"
  "$ZK_WINE" "$updater" "$(win "$1")" "https://localhost:$port/$2/Zorvik-$3.files.json" "$(stat -c %s "$list")" \
    "$(sha256sum "$list" | cut -d' ' -f1)" "https://localhost:$port/$2/Zorvik-$3.7z" "$(stat -c %s "$pkg")" \
    "$(sha256sum "$pkg" | cut -d' ' -f1)" ${4:+"$4"} </dev/null >"$work/update.txt" 2>/dev/null \
    || { say "the update to $2 failed: $(cat "$work/update.txt")"; exit 1; }
  sed -n 's/^seconds=\([0-9.]*\).*/\1/p' "$work/update.txt"
}
# The installation of A with A's chunk lists kept, as an update to A leaves it: a repair of A with
# one byte of big.pak flipped (not timed).
cp -a "$data/A" "$work/inst-A"
printf '\x01' | dd of="$work/inst-A/data/big.pak" bs=1 seek=$((300 << 20)) conv=notrunc status=none
update "$work/inst-A" A 1.0.0.1 repair >/dev/null
cmp -s "$work/inst-A/data/big.pak" "$data/A/data/big.pak" || { say "the repair of A did not give A"; exit 1; }
"$ZK_WINE" cmd /c exit 0 </dev/null >/dev/null 2>&1 || true
echo "case       update (s)  copy+sync (s)  ratio   on the wire (MiB)   (target: ratio <= 1.5, wire <= 1.3 MiB)"
for e in overwrite insert resize; do
  ratios=() wire=0 ut=0 ct=0
  for ((r = 0; r < rounds; r++)); do
    rm -rf "$work/inst" "$work/copy.pak"; cp -a "$work/inst-A" "$work/inst"; sync
    at=$(logged)
    # The index vouches for the copied files as an update to A would have left it.
    ut=$(update "$work/inst" "$e" 1.0.1.0 "$(win "$serve/www/A/Zorvik-1.0.0.1.files.json")")
    wire=$(sent_since "$at")
    cmp -s "$work/inst/data/big.pak" "$data/$e/data/big.pak" || { say "the update to $e did not give $e"; exit 1; }
    sync
    t0=$(now); cp "$data/$e/data/big.pak" "$work/copy.pak"; sync; t1=$(now)
    ct=$(echo "$t1 - $t0" | bc)
    ratios+=("$(echo "scale=3; $ut / $ct" | bc)")
  done
  printf '%-10s %10.2f %14.2f %6s %18.3f   rounds %s\n' "$e" "$ut" "$ct" \
    "$(printf '%s\n' "${ratios[@]}" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}')" \
    "$(echo "scale=3; $wire / 1048576" | bc)" "${ratios[*]}"
done
