#!/usr/bin/env bash
# Three client builds that differ inside one large incompressible file, published one after
# another by zorvik-publish into one folder (each publication packs only the chunks the earlier
# ones lack), for the whole-launcher table of updates from chunks:
#   OUT/A (1.0.0.0)  data/big.pak (64 MiB of random bytes), data/small1.txt .. small3.txt
#   OUT/B (1.0.1.0)  A with 1 MiB overwritten in the middle of big.pak and another small1.txt
#   OUT/C (1.0.2.0)  B with 1 MB inserted in the middle of big.pak, 200 kB appended to it, and
#                    another small2.txt
#   OUT/pub          the folder the three went to, served at BASE_URL
#   OUT/update-B.json(.sig), OUT/update-C.json(.sig)   each publication's signed manifest
#   make-chunk-rows-fixture.sh OUT TOOL PRIVATE_KEY BASE_URL CLIENT_EXE
set -euo pipefail
out="$1"; tool="$2"; key="$3"; base="$4"; client="$5"
rm -rf "$out"
mkdir -p "$out"
python3 - "$out" <<'PY'
import os, random, sys
out = sys.argv[1]
r = random.Random(55)
MiB = 1 << 20
def put(build, path, data):
    p = os.path.join(out, build, path)
    os.makedirs(os.path.dirname(p), exist_ok=True)
    open(p, 'wb').write(data)
big_a = r.randbytes(64 * MiB)
big_b = big_a[:32 * MiB] + r.randbytes(MiB) + big_a[33 * MiB:]
big_c = big_b[:24 * MiB + 777] + r.randbytes(1000000) + big_b[24 * MiB + 777:] + r.randbytes(200000)
for build, version, big in (('A', '1.0.0.0', big_a), ('B', '1.0.1.0', big_b), ('C', '1.0.2.0', big_c)):
    put(build, 'versionConfig.dat', version.encode())
    put(build, 'data/big.pak', big)
    for i in (1, 2, 3):
        changed = {'A': 0, 'B': 1 if i == 1 else 0, 'C': {1: 1, 2: 2}.get(i, 0)}[build]
        put(build, 'data/small%d.txt' % i, ('small %d, edition %d\n' % (i, changed)).encode() * 50)
PY
for b in A B C; do cp "$client" "$out/$b/Zorvik.exe"; done
printf 'Zorvik\nChunks\n' > "$out/notes.txt"
seq=100
for b in A B C; do
  "$tool" make --new "$out/$b" --notes "$out/notes.txt" --base-url "$base" --out "$out/pub" --key "$key" \
    --sequence "$seq" --level 1 >/dev/null
  cp "$out/pub/update.json" "$out/update-$b.json"
  cp "$out/pub/update.json.sig" "$out/update-$b.json.sig"
  seq=$((seq + 100))
done
