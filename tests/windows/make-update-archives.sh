#!/usr/bin/env bash
# Update archives for the whole-launcher tests, made by the publisher's tool from two client
# builds (old: the tests' installation; new: a newer version), so that they hold exactly what an
# update from the old build carries:
#   good.7z     versionConfig.dat, data/readme.txt, data/maps/snow.map (24 MiB) as file items
#   corrupt.7z  the same archive with part of its packed data overwritten
#   multi.7z    (made with 7zz) a newer version in many small items for the crash and quit tests:
#               the version file before other items, folders that replace old ones, a name that
#               collides with a moved-aside name (bin/_x.dll)
#   make-update-archives.sh OUT_DIR CLIENT_EXE VERSION PUBLISH_TOOL [OLD_VERSION]
set -euo pipefail
out="$1"; client="$2"; version="$3"; tool="$4"; old_version="${5:-1.0.3.12}"
stamp="$out/.made-$version"
[ -f "$stamp" ] && [ "$stamp" -nt "$client" ] && [ "$stamp" -nt "$tool" ] && [ "$stamp" -nt "$0" ] && exit 0
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/old/data" "$tmp/new/data/maps" "$out"
cp "$client" "$tmp/old/Zorvik.exe"
cp "$client" "$tmp/new/Zorvik.exe"
printf '%s' "$old_version" > "$tmp/old/versionConfig.dat"
printf '%s' "$version" > "$tmp/new/versionConfig.dat"
printf 'old data' > "$tmp/old/data/readme.txt"
printf 'new data\r\n' > "$tmp/new/data/readme.txt"
# Incompressible, so that the download takes long enough to be watched.
head -c $((24 * 1048576)) /dev/urandom > "$tmp/new/data/maps/snow.map"
printf 'Zorvik %s\nNew map: snow\n' "$version" > "$tmp/notes.txt"
"$tool" make --old "$tmp/old" --new "$tmp/new" --notes "$tmp/notes.txt" --level 1 \
  --base-url https://localhost:18443/slow/zkwin --archive good.7z --out "$tmp/pub" >/dev/null
cp "$tmp/pub/good.7z" "$tmp/corrupt.7z"
# Damage the packed data well inside the archive: the reader reports a data error.
dd if=/dev/zero of="$tmp/corrupt.7z" bs=4096 seek=1024 count=4 conv=notrunc status=none
mkdir -p "$tmp/m/data/maps" "$tmp/m/bin" "$tmp/m/lib"
cp "$client" "$tmp/m/Zorvik.exe"
printf '%s' "$version" > "$tmp/m/versionConfig.dat"
printf 'new data\r\n' > "$tmp/m/data/readme.txt"
head -c 300000 /dev/urandom > "$tmp/m/data/maps/a.map"
head -c 200000 /dev/urandom > "$tmp/m/data/maps/b.map"
printf 'new x' > "$tmp/m/bin/x.dll"
printf 'new _x' > "$tmp/m/bin/_x.dll"
printf 'new lib' > "$tmp/m/lib/new.dll"
# Sorted by type, which puts the version file before the maps.
(cd "$tmp/m" && 7zz a -t7z -mqs=on -bd -bso0 "$tmp/multi.7z" versionConfig.dat Zorvik.exe data bin lib)
last=$(7zz l -slt "$tmp/multi.7z" | sed -n 's/^Path = //p' | tail -n 1)
[ "$last" != versionConfig.dat ] || { echo "multi.7z: the version file must not be the last item" >&2; exit 1; }
mv "$tmp/pub/good.7z" "$tmp/corrupt.7z" "$tmp/multi.7z" "$out/"
chmod 755 "$out"; chmod 644 "$out"/*.7z
touch "$stamp"
