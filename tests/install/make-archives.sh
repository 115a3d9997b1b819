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
# Transaction cases: names that collide with moved-aside names, an item "temp", a file where a
# folder stands, nested "_" names, each also with a damaged item last (stored data changed, so
# its CRC fails after the others are written).
def zipped(name, entries, damaged=False):
    with zipfile.ZipFile(name, 'w') as z:
        for path, data in entries:
            if data is None:
                z.writestr(zipfile.ZipInfo(path), '')
            else:
                z.writestr(path, data)
        if damaged:
            z.writestr('zz.bin', 'D' * 4000)
    if damaged:
        raw = bytearray(open(name, 'rb').read())
        at = raw.rfind(b'D' * 4000)
        raw[at + 2000] ^= 0x55
        open(name, 'wb').write(raw)
xx = [('x.dll', 'new x'), ('_x.dll', 'new _x')]
nested = [('a/', None), ('a/b/', None), ('a/b/x.txt', 'new a/b/x'), ('a/_b/y.txt', 'new a/_b/y'), ('_a/z.txt', 'new _a/z')]
stays = [('data/', None), ('data/a.pak', 'new pak')]
for name, entries in (('c_xx', xx), ('c_xx_rev', xx[::-1]), ('c_nested', nested), ('c_stays', stays)):
    zipped(name + '.zip', entries)
    zipped(name + '_bad.zip', entries, damaged=True)
# The version file first: it must still be put in place last.
zipped('c_version.zip', [('versionConfig.dat', '2.0.0.0'), ('Zorvik.exe', 'new exe'), ('data/', None),
                         ('data/a.pak', 'new pak')])
zipped('c_temp.zip', [('temp', 'archive temp'), ('Zorvik.exe', 'new exe')])
zipped('c_file_for_folder.zip', [('Zorvik.exe', 'new exe'), ('data', 'data is a file now')])
zipped('c_dotname.zip', [('Zorvik.exe', 'new exe'), ('user.ini.', 'dropped dot')])
zipped('c_reserved.zip', [('Zorvik.exe', 'new exe'), ('ZK_Update.Journal', 'not a journal')])
# Names in the shape of 8.3 aliases: the file system would take them for the moved-aside copy of
# Zorvik.exe (Windows' and Wine's alias forms) or for the journal.
zipped('c_short_aside.zip', [('Zorvik.exe', 'new exe'), ('_ZORVI~1.EXE', 'alias')])
zipped('c_short_wine.zip', [('Zorvik.exe', 'new exe'), ('data/_ZOR~F4Q.PAK', 'alias')])
zipped('c_short_journal.zip', [('Zorvik.exe', 'new exe'), ('ZK_UPD~1.JOU', 'alias')])
# The changed files of a signed build (file items only), for the checks against its file list.
zipped('c_build.zip', [('versionConfig.dat', '2.0.0.0'), ('Zorvik.exe', 'new exe'), ('data/a.pak', 'new pak')])
# A signed build that now lists paths where a player may keep things: a file (data/new.pak) and a
# file where a folder may stand (screens).
zipped('p_build.zip', [('versionConfig.dat', '2.0.0.0'), ('Zorvik.exe', 'new exe'), ('data/a.pak', 'new pak'),
                       ('data/new.pak', 'new in 2'), ('screens', 'screens is a file in 2')])
# A signed build B (2.0.0.0) as the update server holds it: its file list, the full package, the
# changed files since 1.0.0.0, and a package that is not B (its list check must fail).
import hashlib, json, os
build_b = [('Bin/app.dll', 'dll'), ('Zorvik.exe', 'new exe'), ('data/a.pak', 'new pak'), ('data/new.pak', 'new in B'),
           ('versionConfig.dat', '2.0.0.0')]
os.makedirs('build', exist_ok=True)
zipped('build/full.zip', build_b)
zipped('build/delta.zip', [e for e in build_b if e[0] != 'Bin/app.dll'])
zipped('build/wrong.zip', [e if e[0] != 'data/a.pak' else ('data/a.pak', 'not B') for e in build_b])
with open('build/files.json', 'w') as f:
    json.dump({'Version': '2.0.0.0', 'Files': [{'Path': p, 'Size': len(d), 'Sha256': hashlib.sha256(d.encode()).hexdigest()}
                                             for p, d in build_b]}, f)
# An item whose path is too long for the installation folder, below folders that do not exist.
deep = '/'.join(['d%02d_' % i + 'x' * 16 for i in range(14)])
zipped('c_long.zip', [('Zorvik.exe', 'new exe'), (deep + '/f.txt', 'too deep')])
PY
(cd tree && gcab -c ../files.cab readme.txt Bin/app.dll data/a.pak data/deep/x/y.bin Zorvik.exe)
xz --format=lzma -c tree/data/a.pak > a.pak.lzma
# 3 MiB in a stream whose header tells no size (xz writes none to .lzma): only the extraction
# learns how much it writes.
head -c 3145728 /dev/zero | xz --format=lzma -c > zeros.lzma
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
mkdir -p links/victim/sub links/tree1/sub
echo keep > links/victim/keep.txt
ln -s "$out/links/victim" links/tree1/sub/link
ln -s "$out/links/victim" links/dirlink1
# An installation folder holding a link to a folder outside it, for planted journals.
mkdir -p journal_link/inst journal_link/outside
echo victim > journal_link/outside/victim.txt
ln -s "$out/journal_link/outside" journal_link/inst/link

# Updates for the resumed downloads: a 50 MiB one (incompressible, stored), and two small
# versions of one update (a and b) for an archive replaced on the server between runs.
mkdir -p resume/big/data resume/a/data resume/b/data
head -c $((50 * 1048576)) /dev/urandom > resume/big/data/big.bin
printf '2.0.0.0' > resume/big/versionConfig.dat
head -c 3000000 /dev/urandom > resume/a/data/pack.bin
printf '2.0.0.0' > resume/a/versionConfig.dat
head -c 3000000 /dev/urandom > resume/b/data/pack.bin
printf 'only in b' > resume/b/data/b.txt
printf '3.0.0.0' > resume/b/versionConfig.dat
for v in big a b; do (cd resume/$v && 7zz a -t7z -m0=Copy -bd -bso0 -bsp0 "../../resume_$v.7z" . >/dev/null); done

# An update installed while it arrives: twelve incompressible files of 512 KiB, an empty one and a
# folder, each item readable on its own (non-solid).
mkdir -p arriving/data/sub
for i in $(seq -w 0 11); do head -c 524288 /dev/urandom > "arriving/data/p$i.bin"; done
: > arriving/data/empty.txt
printf '2.0.0.0' > arriving/versionConfig.dat
(cd arriving && 7zz a -t7z -m0=Copy -ms=off -bd -bso0 -bsp0 ../arriving.7z . >/dev/null)

# A full package as the publisher's tool makes it (non-solid 7z, file items only) of a build C
# with its file list: files of several sizes, an empty one, nested and non-ASCII names, an x86
# executable (its own filter), for reading single items of it by ranges.
mkdir -p pkg/c/data/maps pkg/c/Bin "pkg/c/音乐"
python3 - <<'PY'
import hashlib, json, os, random
r = random.Random(11)
files = {
    'versionConfig.dat': b'3.0.0.0',
    'Bin/app.dll': bytes(r.choice(b'abcdefgh\x00\x01') for _ in range(90000)),
    'data/a.pak': bytes(r.getrandbits(8) for _ in range(150000)),
    'data/b.pak': bytes(r.getrandbits(8) for _ in range(70000)),
    'data/maps/snow.map': b''.join(b'snow %d\n' % i for i in range(20000)),
    'data/empty.cfg': b'',
    '音乐/主题 曲.ogg': bytes(r.getrandbits(8) for _ in range(40000)),
}
for path, data in files.items():
    open(os.path.join('pkg/c', path), 'wb').write(data)
with open('pkg/files.json', 'w') as f:
    json.dump({'Version': '3.0.0.0', 'Files': [{'Path': p, 'Size': len(d), 'Sha256': hashlib.sha256(d).hexdigest()}
                                             for p, d in sorted(files.items(), key=lambda e: e[0].encode())]}, f)
PY
cp /usr/bin/xz pkg/c/Zorvik.exe
(cd pkg/c && find . -type f | sed 's|^\./||' | sort > ../list.txt && \
  7zz a -t7z -mx=5 -ms=off -scsUTF-8 -spd -bd -bb0 -bso0 -bsp0 -y ../full.7z @../list.txt >/dev/null)
python3 - <<'PY'
import hashlib, json, os
# The list with the real client: the executable is the package's own.
data = json.load(open('pkg/files.json'))
exe = open('pkg/c/Zorvik.exe', 'rb').read()
data['Files'].append({'Path': 'Zorvik.exe', 'Size': len(exe), 'Sha256': hashlib.sha256(exe).hexdigest()})
data['Files'].sort(key=lambda e: e['Path'].encode())
json.dump(data, open('pkg/files.json', 'w'))
PY

# A package of exactly the signed length whose one needed item inflates far past the size its
# list gives it (16 bytes listed, 4 MiB of zeros packed into a few KiB), beside an honest one.
mkdir -p oversized/c/data
head -c $((4 << 20)) /dev/zero > oversized/c/data/big.pak
printf '2.0.0.0' > oversized/c/versionConfig.dat
(cd oversized/c && 7zz a -t7z -mx=5 -ms=off -bd -bso0 -bsp0 ../full.7z versionConfig.dat data/big.pak >/dev/null)
python3 - <<'PY'
import hashlib, json
files = [('data/big.pak', b'\0' * 16), ('versionConfig.dat', b'2.0.0.0')]
json.dump({'Version': '2.0.0.0', 'Files': [{'Path': p, 'Size': len(d), 'Sha256': hashlib.sha256(d).hexdigest()}
                                         for p, d in files]}, open('oversized/files.json', 'w'))
PY

mkdir -p "$ngx/www/install"
cp lzma2.7z crc.7z damaged.7z truncated.7z unknown.bin empty.zip order.zip folder.zip escape*.zip c_*.zip zeros.lzma "$ngx/www/install/"
cp lzma2.7z "$ngx/www/install/更新 1.7z"
cp -r build pkg oversized "$ngx/www/install/"
# An archive served under the names of installation files and of a player's file.
mkdir -p "$ngx/www/install/named"
for n in Zorvik.exe versionConfig.dat user.ini; do cp c_xx.zip "$ngx/www/install/named/$n"; done
cp resume_a.7z "$ngx/www/install/"
echo "archives ready in $out"
