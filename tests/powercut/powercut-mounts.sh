#!/usr/bin/env bash
# The power-loss tests' file systems.
#   powercut-mounts.sh start DIR FS_PROGRAM COUNT   mounts DIR/m0 .. DIR/m<COUNT-1>
#   powercut-mounts.sh stop DIR                     unmounts them and ends their programs
# Each mount keeps its durable state in DIR/b<i> and logs its calls to DIR/log<i>. Without FUSE
# (no /dev/fuse, no fusermount3, not allowed to mount) DIR/unavailable says why and the tests
# skip.
set -euo pipefail
cmd="$1"; dir="$2"
stop_all() {
  local p m
  for p in "$dir"/pid*; do
    [ -f "$p" ] || continue
    m="$dir/m${p##*/pid}"
    if mountpoint -q "$m" 2>/dev/null; then
      fusermount3 -u "$m" 2>/dev/null || fusermount3 -uz "$m" 2>/dev/null || true
    fi
  done
  # Each program ends once its mount is gone; one that does not is told to.
  for p in "$dir"/pid*; do
    [ -f "$p" ] || continue
    for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$(cat "$p")" 2>/dev/null || break; sleep 0.2; done
    kill "$(cat "$p")" 2>/dev/null || true
    rm -f "$p"
  done
}
if [ "$cmd" = stop ]; then
  stop_all
  exit 0
fi
fs="$3"; count="$4"
mkdir -p "$dir"
stop_all
rm -rf "${dir:?}"/*
fail() { echo "$1" > "$dir/unavailable"; echo "powercut-mounts: $1 (the power-loss tests will be skipped)" >&2; exit 0; }
[ -e /dev/fuse ] || fail "no /dev/fuse"
command -v fusermount3 >/dev/null || fail "no fusermount3 (package fuse3)"
[ -x "$fs" ] || fail "no file system program at $fs"
for ((i = 0; i < count; i++)); do
  mkdir -p "$dir/b$i" "$dir/m$i"
  setsid "$fs" "$dir/b$i" "$dir/log$i" "$dir/m$i" -f </dev/null >"$dir/fs$i.out" 2>&1 &
  echo $! > "$dir/pid$i"
done
for ((i = 0; i < count; i++)); do
  for _ in $(seq 50); do mountpoint -q "$dir/m$i" && break; sleep 0.1; done
  mountpoint -q "$dir/m$i" || { stop_all; fail "mount failed: $(cat "$dir/fs$i.out")"; }
done
echo "powercut-mounts: $count file systems under $dir" >&2
