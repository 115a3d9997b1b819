#!/usr/bin/env bash
# Update archives for the whole-launcher tests, made with 7-Zip's own tool:
#   good.7z     a newer version: Zorvik.exe, versionConfig.dat, data/ with a 24 MiB map
#   corrupt.7z  the same archive with part of its packed data overwritten
#   make-update-archives.sh OUT_DIR CLIENT_EXE VERSION
set -euo pipefail
out="$1"; client="$2"; version="$3"
stamp="$out/.made-$version"
[ -f "$stamp" ] && [ "$stamp" -nt "$client" ] && exit 0
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/p/data/maps" "$out"
cp "$client" "$tmp/p/Zorvik.exe"
printf '%s' "$version" > "$tmp/p/versionConfig.dat"
# Incompressible, so that the download takes long enough to be watched.
head -c $((24 * 1048576)) /dev/urandom > "$tmp/p/data/maps/snow.map"
printf 'new data\r\n' > "$tmp/p/data/readme.txt"
(cd "$tmp/p" && 7zz a -t7z -mx=1 -bd -bso0 "$tmp/good.7z" Zorvik.exe versionConfig.dat data)
cp "$tmp/good.7z" "$tmp/corrupt.7z"
# Damage the packed data well inside the archive: the reader reports a data error.
dd if=/dev/zero of="$tmp/corrupt.7z" bs=4096 seek=1024 count=4 conv=notrunc status=none
mv "$tmp/good.7z" "$tmp/corrupt.7z" "$out/"
chmod 755 "$out"; chmod 644 "$out"/*.7z
touch "$stamp"
