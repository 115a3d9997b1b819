#!/usr/bin/env bash
# Builds the archives of the install tests with real tools, from one source tree.
#   make-archives.sh OUT NGINX_DIR LZMA86_ENCODER
# OUT/tree is the source tree, OUT/*.{7z,zip,cab,lzma,lzma86,...} the archives; the ones the
# worker downloads are copied to NGINX_DIR/www/install/.
set -euo pipefail
out="$1"; ngx="$2"; enc="$3"
export TZ=UTC  # zip and cab store local times
rm -rf "$out"; mkdir -p "$out"; cd "$out"

# Source tree: whole even seconds as times, so every format keeps them exactly.
mkdir -p tree/Bin tree/data/deep/x tree/empty
python3 - <<'PY'
import random
r = random.Random(7)
def noise(n, alphabet=bytes(range(256))):
    return bytes(r.choice(alphabet) for _ in range(n))
open('tree/readme.txt', 'w').write(''.join(f'line {i}: the quick brown fox\n' for i in range(800)))
open('tree/Bin/app.dll', 'wb').write(noise(60000, b'abcdefgh\x00\x01'))
open('tree/Bin/ro.dat', 'wb').write(b'read only\n' * 50)
open('tree/data/a.pak', 'wb').write(noise(120000))
open('tree/data/deep/x/y.bin', 'wb').write(noise(3000, b'xyz'))
open('tree/zero.bin', 'wb').write(b'')
PY
cp /usr/bin/xz tree/Zorvik.exe   # real x86 code for the branch filters
chmod 444 tree/Bin/ro.dat
t=1672628646
for f in $(cd tree && find . -type f | sort); do touch -d @$t "tree/$f"; t=$((t + 86400 + 2)); done

z7() { (cd tree && 7zz a -bd -bso0 -bsp0 "$@" >/dev/null); }
z7 ../lzma2.7z -t7z -m0=LZMA2 -ms=on .
z7 ../lzma.7z -t7z -m0=LZMA -ms=off .
z7 ../ppmd.7z -t7z -m0=PPMd .
z7 ../bcj2.7z -t7z -mf=BCJ2 -m0=LZMA2 .
z7 ../copy.7z -t7z -m0=Copy .
z7 ../encrypted.7z -t7z -pSecret1 .
z7 ../encrypted-headers.7z -t7z -pSecret1 -mhe=on .
(cd tree && zip -q -r -X ../infozip.zip .)
python3 - <<'PY'
import os, zipfile
def add_tree(z, method):
    for root, dirs, files in sorted(os.walk('tree')):
        dirs.sort()
        rel = os.path.relpath(root, 'tree')
        if rel != '.':
            z.write(root, rel + '/', compress_type=method)
        for f in sorted(files):
            p = os.path.join(root, f)
            z.write(p, os.path.relpath(p, 'tree'), compress_type=method)
with zipfile.ZipFile('stored.zip', 'w') as z: add_tree(z, zipfile.ZIP_STORED)
with zipfile.ZipFile('deflate.zip', 'w') as z: add_tree(z, zipfile.ZIP_DEFLATED)
# Item names that try to leave the destination folder.
# Marked as made on Windows, where a backslash separates folders.
for i, name in enumerate(['../x', 'C:\\x', '\\\\server\\x', 'a:b']):
    with zipfile.ZipFile(f'escape{i}.zip', 'w') as z:
        z.writestr('fine.txt', 'fine')
        info = zipfile.ZipInfo(name)
        info.create_system = 0
        z.writestr(info, 'bad')
zipfile.ZipFile('empty.zip', 'w').close()
# The file inside a folder listed before the folder itself.
with zipfile.ZipFile('order.zip', 'w') as z:
    z.writestr('data/a.pak', 'new pak')
    z.writestr(zipfile.ZipInfo('data/'), '')
    z.writestr('Zorvik.exe', 'new exe')
# A folder replaced as a whole, and a plain file.
with zipfile.ZipFile('folder.zip', 'w') as z:
    z.writestr(zipfile.ZipInfo('data/'), '')
    z.writestr('data/a.pak', 'new pak')
    z.writestr('locked.bin', 'new locked')
PY
(cd tree && gcab -c ../files.cab readme.txt Bin/app.dll data/a.pak data/deep/x/y.bin Zorvik.exe)
xz --format=lzma -c tree/data/a.pak > a.pak.lzma
"$enc" tree/Zorvik.exe plain.lzma86
"$enc" -x tree/Zorvik.exe x86.lzma86

# Damaged copies: stored data changed (its CRC fails), packed data changed (the decoder fails),
# and a cut-off archive.
python3 - <<'PY'
for src, dst in (('copy.7z', 'crc.7z'), ('lzma.7z', 'damaged.7z')):
    data = bytearray(open(src, 'rb').read())
    data[-1500] ^= 0x55; data[-1499] ^= 0x55  # in the last item, after others are written
    open(dst, 'wb').write(data)
open('truncated.7z', 'wb').write(open('lzma2.7z', 'rb').read()[:3000])
open('unknown.bin', 'wb').write(b'not an archive\n' * 100)
PY

# Links for the delete-never-follows checks: each points at victim/, which must survive.
mkdir -p links/victim/sub links/tree1/sub links/tree2
echo keep > links/victim/keep.txt
ln -s "$out/links/victim" links/tree1/sub/link
ln -s "$out/links/victim" links/tree2/link
ln -s "$out/links/victim" links/dirlink1
ln -s "$out/links/victim" links/dirlink2

mkdir -p "$ngx/www/install"
cp lzma2.7z crc.7z damaged.7z truncated.7z unknown.bin empty.zip order.zip folder.zip escape*.zip "$ngx/www/install/"
cp lzma2.7z "$ngx/www/install/更新 1.7z"
echo "archives ready in $out"
