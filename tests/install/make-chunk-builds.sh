#!/usr/bin/env bash
# Three builds and what zorvik-publish makes of them, one after another into one folder (each
# publication adds the chunks the earlier ones lack), for the update from chunks:
#   OUT/A (1.0.0.0)  data/big.pak (8 MiB of random bytes), data/small.txt, data/keep.bin
#   OUT/B (1.0.1.0)  A with 1 MiB overwritten in the middle of big.pak, another small.txt
#   OUT/C (1.0.2.0)  B with 1 MB inserted in the middle of big.pak and 200 kB appended, a new
#                    data/new.bin
#   WWW/install/chunkpub   the folder the three publications went to (served by the nginx fixture)
#   WWW/install/chunkbad   the same with one byte of C's new chunks flipped in its pack
#   WWW/install/chunkhuge  a build with a sparse file past 4 GiB (below)
#   make-chunk-builds.sh OUT TOOL WWW
set -euo pipefail
out="$1"; tool="$2"; www="$3"
rm -rf "$out"
mkdir -p "$out/A/data"
python3 - "$out" <<'PY'
import os, random, sys
out = sys.argv[1]
r = random.Random(33)
def put(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, 'wb').write(data)
big = r.randbytes(8 << 20)
keep = r.randbytes(200000)
put(out + '/A/data/big.pak', big)
put(out + '/A/data/small.txt', b'small of 1.0.0.0')
put(out + '/A/data/keep.bin', keep)
put(out + '/A/versionConfig.dat', b'1.0.0.0')
mid = 4 << 20
big_b = big[:mid] + r.randbytes(1 << 20) + big[mid + (1 << 20):]
put(out + '/B/data/big.pak', big_b)
put(out + '/B/data/small.txt', b'small of 1.0.1.0')
put(out + '/B/data/keep.bin', keep)
put(out + '/B/versionConfig.dat', b'1.0.1.0')
ins = len(big_b) // 2 + 12345
big_c = big_b[:ins] + r.randbytes(1000000) + big_b[ins:] + r.randbytes(200000)
put(out + '/C/data/big.pak', big_c)
put(out + '/C/data/small.txt', b'small of 1.0.2.0')
put(out + '/C/data/keep.bin', keep)
put(out + '/C/data/new.bin', r.randbytes(5000))
put(out + '/C/versionConfig.dat', b'1.0.2.0')
PY
# A build with a file past 4 GiB, sparse (holes but for three random MiB, two of them past 4 GiB):
# H2 is published alone; an installation of H1 (the same without the last block) is laid by the
# test from the blocks in OUT/huge-*.bin.
python3 - "$out" <<'PY'
import os, random, sys
out = sys.argv[1]
r = random.Random(44)
size = (4 << 30) + (64 << 20)
blocks = {'r1': (100 << 20, r.randbytes(1 << 20)), 'r2': ((4 << 30) + (16 << 20), r.randbytes(1 << 20)),
          'r3': ((4 << 30) + (32 << 20), r.randbytes(1 << 20))}
for name, (at, data) in blocks.items():
    open('%s/huge-%s.bin' % (out, name), 'wb').write(data)
os.makedirs(out + '/H2/data')
with open(out + '/H2/data/huge.pak', 'wb') as f:
    f.truncate(size)
    for at, data in blocks.values():
        f.seek(at)
        f.write(data)
open(out + '/H2/versionConfig.dat', 'wb').write(b'2.0.0.0')
PY
printf 'Zorvik\nNew build\n' > "$out/notes.txt"
pub="$out/pub"
seq=1
for b in A B C; do
  "$tool" make --new "$out/$b" --notes "$out/notes.txt" --base-url https://127.0.0.1/install/chunkpub \
    --out "$pub" --sequence "$seq" >/dev/null
  seq=$((seq + 1))
  cp "$pub/update.json" "$out/update-$b.json"
  (cd "$pub/chunks" && ls) > "$out/chunks-$b.txt"
done
# Its full package at the fastest level (holes pack to nearly nothing).
"$tool" make --new "$out/H2" --notes "$out/notes.txt" --base-url https://127.0.0.1/install/chunkhuge \
  --out "$out/huge" --level 1 --sequence 1 >/dev/null
rm "$out/H2/data/huge.pak"
mkdir -p "$www/install"
rm -rf "$www/install/chunkpub" "$www/install/chunkbad" "$www/install/chunkhuge"
cp -r "$out/huge" "$www/install/chunkhuge"
cp -r "$pub" "$www/install/chunkpub"
cp -r "$pub" "$www/install/chunkbad"
# The largest pack C's publication added (its new chunks, not its segments): one byte flipped in
# its middle.
victim=$(comm -13 "$out/chunks-B.txt" "$out/chunks-C.txt" | grep '\.pack$' | while read -r p; do
  printf '%s %s\n' "$(stat -c %s "$pub/chunks/$p")" "$p"; done | sort -n | tail -1 | cut -d' ' -f2)
python3 - "$www/install/chunkbad/chunks/$victim" <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
data[len(data) // 2] ^= 0x01
open(sys.argv[1], 'wb').write(data)
PY
echo "chunk builds ready in $out"
