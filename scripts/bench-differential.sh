#!/usr/bin/env bash
# Differential update benchmark, in one run:
#   update: a 2,000-file / 300 MB installation of build A, 5 % of whose files differ from build B
#           (same paths and sizes, other bytes; A's version older), updated to B by the update
#           worker (RunUpdate under Wine, bench/differential) from B's publication by
#           zorvik-publish, served by nginx over HTTPS on loopback:
#             diff:  with the file list, over A's installation whose index vouches for its files
#                    (only the needed files are read out of the full package by ranges);
#             whole: without it (the whole package downloaded, checked and installed).
#           Interleaved pairs, each run on a fresh copy of A's installation (untimed, then
#           `sync`). Bytes from nginx's access log: the package's bytes of the diff run against
#           the needed items' packed size (7zz l -slt) plus the archive's headers (target <=
#           1.10 x packed + headers); time from the start of RunUpdate to its final message
#           (target diff <= 0.25 x whole).
#   hash:   SelectDifferences hashing every file of B's installation under Wine vs native
#           sha256sum over the same files, both warmed once, then alternately (target: throughput
#           ratio >= 0.8); for comparison also against native `openssl dgst -sha256`.
# The data (both builds, the publication, a throwaway publisher key) is made once and kept in
# BUILD_DIR/bench/differential/data; the work folder and the server go at the end.
#   scripts/bench-differential.sh [BUILD_DIR] [ROUNDS]
# BENCH_DIFF_PORT: nginx's port (default 18547; the publication names it, so another port
# publishes again). Run it in a network namespace of its own (unshare -n).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/wine-env.sh"
build="${1:-$root/build/test-$ZORVIK_ARCH}"
rounds="${2:-5}"
say() { printf '[bench-differential] %s\n' "$*" >&2; }
[ "$rounds" -ge 1 ] || { say "ROUNDS must be at least 1"; exit 2; }

if [ ! -f "$build/build.ninja" ]; then  # configured until it succeeds
  (cd "$root" && cmake --preset test -B "$build" >/dev/null)
fi
cmake --build "$build" -j2 --target differential_bench >/dev/null
bench="$build/bench/differential/differential_bench.exe"
publish_build="$root/build/publish"
if [ ! -x "$publish_build/zorvik-publish" ]; then
  say "building zorvik-publish (native)"
  cmake -S "$root/publish" -B "$publish_build" >/dev/null
fi
cmake --build "$publish_build" -j2 >/dev/null
publisher="$publish_build/zorvik-publish"
pki="$build/pki"; [ -f "$pki/ca.pem" ] || pki="$root/build/pki"

base="$build/bench/differential"
data="$base/data"
work="$base/work"
winpath() { echo "Z:${1//\//\\}"; }
rm -rf "$work"; mkdir -p "$work"
cleanup() { "$root/tests/servers/nginx-fixture.sh" stop "$work/nginx" || true; rm -rf "$work"; }
trap cleanup EXIT

# The builds: B as bench-extract's data (~2,000 files, ~300 MB, a third random, in 40 folders)
# with versionConfig.dat 1.0.1.0; A the same with 100 files (5 %) of other bytes and 1.0.0.0.
if [ ! -f "$data/builds.done" ]; then
  say "making builds A and B (once)"
  rm -rf "$data"; mkdir -p "$data"
  python3 - "$data" <<'PY'
import os, random, sys
data = sys.argv[1]
r = random.Random(1)
words = [bytes(r.choice(b'abcdefghijklmnopqrstuvwxyz') for _ in range(r.randint(2, 9))) for _ in range(4000)]
text = b' '.join(r.choice(words) for _ in range(400000))  # ~2.4 MB of word salad
def body(i, size):
    if i % 3 == 0:
        return r.randbytes(size)
    start = r.randrange(0, len(text) - size)
    return text[start:start + size]
files, total = [], 0
for i in range(2000):
    rel = f'dir{i % 40:02d}/file{i:04d}.bin'
    size = r.choice([4096, 20000, 60000, 150000, 300000, 450000])
    files.append((i, rel, size))
    total += size
changed = set(r.sample(range(2000), 100))
for tree in ('B', 'A'):
    for d in range(40):
        os.makedirs(os.path.join(data, tree, f'dir{d:02d}'), exist_ok=True)
for i, rel, size in files:
    b = body(i, size)
    open(os.path.join(data, 'B', rel), 'wb').write(b)
    if i in changed:
        a = b
        while a == b:
            a = body(i, size)
        open(os.path.join(data, 'A', rel), 'wb').write(a)
    else:
        os.link(os.path.join(data, 'B', rel), os.path.join(data, 'A', rel))
open(os.path.join(data, 'B', 'versionConfig.dat'), 'w').write('1.0.1.0')
open(os.path.join(data, 'A', 'versionConfig.dat'), 'w').write('1.0.0.0')
with open(os.path.join(data, 'changed.txt'), 'w') as f:
    for i, rel, _ in files:
        if i in changed:
            f.write(rel + '\n')
    f.write('versionConfig.dat\n')
print(f'{total / 1e6:.0f} MB in {len(files)} files, {len(changed)} changed', file=sys.stderr)
PY
  printf 'Benchmark build\n' > "$data/notes.txt"
  touch "$data/builds.done"
fi

port="${BENCH_DIFF_PORT:-18547}"
if ! python3 -c "import socket,sys; s=socket.socket(); s.bind(('127.0.0.1',int(sys.argv[1])))" "$port" 2>/dev/null; then
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  say "port ${BENCH_DIFF_PORT:-18547} is taken: $port (the publication is made again)"
fi
base_url="https://127.0.0.1:$port/diff"
pub="$data/pub"
if [ "$(cat "$pub/base-url" 2>/dev/null)" != "$base_url" ]; then
  say "publishing build B with zorvik-publish for $base_url"
  rm -rf "$pub" "$data/key"; mkdir -p "$data/key"
  "$publisher" keygen "$data/key/publisher.key" >/dev/null
  "$publisher" make --new "$data/B" --notes "$data/notes.txt" --base-url "$base_url" --out "$pub" \
    --key "$data/key/publisher.key" >"$data/publish.log"
  echo "$base_url" > "$pub/base-url"
fi
package="$pub/Zorvik-1.0.1.0.7z"
list="$pub/Zorvik-1.0.1.0.files.json"

"$root/tests/servers/nginx-fixture.sh" start "$work/nginx" "$pki" "$port" >/dev/null
mkdir -p "$work/nginx/www/diff"
chmod 755 "$base" "$work" "$work/nginx" "$work/nginx/www" "$work/nginx/www/diff"
for f in "$package" "$list"; do cp "$f" "$work/nginx/www/diff/"; done
chmod 644 "$work/nginx/www/diff/"*
log="$work/nginx/access.log"
"$ZK_WINE" cmd /c exit 0 </dev/null >/dev/null 2>&1 || true   # warm the prefix

# A's installation: A's files and an index that vouches for them as they are (once).
if [ ! -f "$data/A/zk_update.index" ]; then
  say "writing A's index with the installation's own writer (once)"
  "$ZK_WINE" "$bench" index "$(winpath "$data/A")" "$(winpath "$list")" </dev/null >"$work/index.txt" 2>&1 \
    || { cat "$work/index.txt" >&2; exit 1; }
fi

# The needed items: their packed sizes and the archive's headers, as 7-Zip lists them.
read -r packed headers needed_items < <(7zz l -slt "$package" | awk -v changed="$data/changed.txt" '
  BEGIN { while ((getline p < changed) > 0) want[p] = 1 }
  /^Headers Size = / { headers = $4 }
  /^Path = / { path = substr($0, 8) }
  /^Packed Size = / { if (path in want) { packed += $4; n++ } }
  END { print packed + 0, headers + 0, n + 0 }')
needed_total=$(wc -l < "$data/changed.txt")
[ "$needed_items" = "$needed_total" ] || { say "the package lists $needed_items of the $needed_total needed files"; exit 1; }
package_size=$(stat -c %s "$package")
say "package $package_size bytes; $needed_items needed files: $packed bytes packed, headers $headers bytes"

inst="$work/inst"
field() { sed -n "s/.*$1=\([-0-9.]*\).*/\1/p"; }
# Requests, bytes and connections of the package and of the list, from the log lines after $1.
wire() {
  tail -n +"$(($1 + 1))" "$log" | awk -F'"' '
    { split($2, rq, " "); split($3, st, " "); c = $0; sub(/.* conn=/, "", c) }
    rq[2] ~ /\/Zorvik-1\.0\.1\.0\.7z$/ { pb += st[2]; pr++; conns[c] = 1 }
    rq[2] ~ /\.files\.json$/ { lb += st[2]; lr++ }
    END { n = 0; for (k in conns) n++; printf "pbytes=%d preq=%d pconn=%d lbytes=%d lreq=%d\n", pb, pr, n, lb, lr }'
}
run_update() { # $1 = diff|whole; prints the bench's line and the wire's
  rm -rf "$inst"; cp -a "$data/A" "$inst"; sync
  local before out
  before=$(wc -l < "$log")
  out=$("$ZK_WINE" "$bench" update "$(winpath "$inst")" "$(winpath "$pub/update.json")" "$1" </dev/null 2>"$work/update.err") \
    || { echo "$out" >&2; tail -5 "$work/update.err" >&2; say "the $1 update failed"; exit 1; }
  # The installation must be build B now (the bookkeeping files aside).
  diff -rq -x 'zk_update.*' "$data/B" "$inst" >&2 || { say "the $1 update did not give build B"; exit 1; }
  echo "$out $(wire "$before")"
}

med() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { echo "scale=4; $1 / $2" | bc; }
say "one untimed update of each kind first"
run_update diff >/dev/null; run_update whole >/dev/null
diff_t=(); whole_t=(); time_r=(); diff_b=(); byte_r=()
ref=$((packed + headers))
for r in $(seq "$rounds"); do
  if [ $((r % 2)) = 1 ]; then d=$(run_update diff); w=$(run_update whole)
  else w=$(run_update whole); d=$(run_update diff); fi
  dt=$(echo "$d" | field seconds); wt=$(echo "$w" | field seconds); db=$(echo "$d" | field pbytes)
  diff_t+=("$dt"); whole_t+=("$wt"); diff_b+=("$db")
  time_r+=("$(ratio "$dt" "$wt")"); byte_r+=("$(ratio "$db" "$ref")")
  echo "pair $r: diff ${dt} s (first progress $(echo "$d" | field first_progress) s, 100 % $(echo "$d" | field progress_100) s;" \
    "package $db bytes in $(echo "$d" | field preq) requests over $(echo "$d" | field pconn) connections," \
    "list $(echo "$d" | field lbytes) bytes), whole ${wt} s (100 % $(echo "$w" | field progress_100) s;" \
    "package $(echo "$w" | field pbytes) bytes in $(echo "$w" | field preq) requests)," \
    "time ratio ${time_r[-1]} (target <= 0.25), bytes / (packed + headers) ${byte_r[-1]}"
done
echo "update: $rounds pairs, 2,001 files, $needed_items needed ($packed bytes packed + $headers bytes of headers), package $package_size bytes"
echo "diff times:  ${diff_t[*]} s, median $(printf '%s\n' "${diff_t[@]}" | med) s"
echo "whole times: ${whole_t[*]} s, median $(printf '%s\n' "${whole_t[@]}" | med) s"
echo "time ratio diff / whole: per pair ${time_r[*]}, median $(printf '%s\n' "${time_r[@]}" | med) (target <= 0.25)"
db_med=$(printf '%s\n' "${diff_b[@]}" | med)
echo "diff package bytes: per run ${diff_b[*]}, median $db_med; 1.10 x packed + headers = $(echo "$packed * 1.10 + $headers" | bc) (target: at most that)"
echo "bytes / (packed + headers): per run ${byte_r[*]}, median $(printf '%s\n' "${byte_r[@]}" | med); bytes / package $(ratio "$db_med" "$package_size")"

# Hashing: B's installation, every file, under Wine against sha256sum natively.
mapfile -t files < <(cd "$data/B" && find . -type f -printf '%P\n' | sort)
bytes_b=$(cd "$data/B" && du -cb --apparent-size "${files[@]}" | tail -n 1 | cut -f1)
run_hash() {
  local out
  out=$("$ZK_WINE" "$bench" hash "$(winpath "$data/B")" "$(winpath "$list")" </dev/null 2>"$work/hash.err") \
    || { echo "$out" >&2; tail -5 "$work/hash.err" >&2; say "the selection's hashing failed"; exit 1; }
  [ "$(echo "$out" | field bytes)" = "$bytes_b" ] || { say "the selection hashed $(echo "$out" | field bytes) of $bytes_b bytes"; exit 1; }
  echo "$out" | field seconds
}
run_sha() {
  local t0 t1
  t0=$(date +%s.%N)
  (cd "$data/B" && sha256sum -- "${files[@]}" >/dev/null)
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc
}
# For comparison: OpenSSL's own digest natively (the same library family as zk_net's SHA-256).
run_openssl() {
  local t0 t1
  t0=$(date +%s.%N)
  (cd "$data/B" && openssl dgst -sha256 -- "${files[@]}" >/dev/null)
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc
}
mib_s() { echo "scale=1; $bytes_b / $1 / 1048576" | bc; }
run_hash >/dev/null; run_sha >/dev/null; run_openssl >/dev/null
hash_r=(); openssl_r=()
for r in $(seq "$rounds"); do
  h=$(run_hash); s=$(run_sha); o=$(run_openssl)
  hash_r+=("$(echo "scale=4; $s / $h" | bc)"); openssl_r+=("$(echo "scale=4; $o / $h" | bc)")
  echo "hash round $r: SelectDifferences $h s ($(mib_s "$h") MiB/s), sha256sum $s s ($(mib_s "$s") MiB/s)," \
    "throughput ratio ${hash_r[-1]} (target >= 0.8); openssl dgst $o s ($(mib_s "$o") MiB/s), ratio ${openssl_r[-1]}"
done
echo "hash: ${#files[@]} files, $bytes_b bytes; throughput ratio SelectDifferences / sha256sum: median $(printf '%s\n' "${hash_r[@]}" | med) (target >= 0.8)"
echo "hash, for comparison: SelectDifferences / native openssl dgst: median $(printf '%s\n' "${openssl_r[@]}" | med)"
