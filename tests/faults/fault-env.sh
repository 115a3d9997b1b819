#!/usr/bin/env bash
# Set-up of the fault tests' surroundings.
#   fault-env.sh start DIR NGINX_DIR   small file systems and the archives under nginx's www/faults
#   fault-env.sh stop DIR              unmounts them
# DIR/full: a 2 MiB tmpfs (a disk that fills up). DIR/ro: an installation on a read-only tmpfs.
# Mounting needs root; without it DIR/unavailable says why and the disk cases skip.
set -euo pipefail
cmd="$1"; dir="$2"
unmount() { if mountpoint -q "$1" 2>/dev/null; then umount "$1" 2>/dev/null || umount -l "$1" || true; fi; }
if [ "$cmd" = stop ]; then
  unmount "$dir/full"; unmount "$dir/ro"
  exit 0
fi
ngx="$3"
unmount "$dir/full"; unmount "$dir/ro"
rm -rf "$dir"; mkdir -p "$dir/full" "$dir/ro"

# Archives made by the real 7-Zip, served by the shared nginx.
www="$ngx/www/faults"; src="$dir/src"
rm -rf "$www" "$src"; mkdir -p "$www" "$src"
(
  cd "$src"
  mkdir -p small/data big zeros/data vfolder
  printf 'new exe' > small/Zorvik.exe; printf 'new pak' > small/data/a.pak
  head -c 4194304 /dev/urandom > big/payload.bin
  printf 'new exe' > zeros/Zorvik.exe; printf 'new pak' > zeros/data/a.pak
  head -c 8388608 /dev/zero > zeros/data/zeros.bin
  printf '2.0.0.0' > vfolder/versionConfig.dat; printf 'new exe' > vfolder/Zorvik.exe
  for a in small big zeros vfolder; do
    (cd "$a" && 7zz a -bd -bso0 -bsp0 -mx1 "$www/$a.7z" . >/dev/null)
  done
  # xz writes no size into an lzma stream's header.
  xz --format=lzma -c zeros/data/zeros.bin > "$www/zeros.lzma"
)

fail() { echo "$1" > "$dir/unavailable"; echo "fault-env: $1 (disk cases will be skipped)" >&2; exit 0; }
[ "$(id -u)" -eq 0 ] || fail "not root: cannot mount the small file systems"
mount -t tmpfs -o size=2m,mode=0777 zkfaults-full "$dir/full" 2>/dev/null || fail "mount of a 2 MiB tmpfs failed"
mount -t tmpfs -o size=1m,mode=0777 zkfaults-ro "$dir/ro" 2>/dev/null || { unmount "$dir/full"; fail "mount of a tmpfs failed"; }
mkdir -p "$dir/ro/inst/data"
printf 'old exe' > "$dir/ro/inst/Zorvik.exe"; printf 'old pak' > "$dir/ro/inst/data/a.pak"
printf '1.0.0.0' > "$dir/ro/inst/versionConfig.dat"
mount -o remount,ro "$dir/ro" || { unmount "$dir/full"; unmount "$dir/ro"; fail "remount read-only failed"; }
echo "fault-env: mounted $dir/full (2 MiB) and $dir/ro (read-only)" >&2
