#!/usr/bin/env bash
# Four client builds and the publications zorvik-publish makes of them, for the whole-launcher
# tables of what an installation ends as and of what it reads of the full package:
#   OUT/A0 (1.0.0.0), OUT/A (1.0.1.0), OUT/B (1.0.2.0), OUT/C (1.0.3.0)   the builds
#   OUT/pubA    A over A0 (sequence 100): the full package, the list, the delta From A0
#   OUT/full    B without older builds (sequence 200): the full package and the list only
#   OUT/delta   B over A only (sequence 200): besides, the delta From A; none From A0
#   OUT/next    C alone (sequence 300): the package that replaces B's on the server
#   make-exact-fixture.sh OUT TOOL PRIVATE_KEY BASE_URL CLIENT_EXE
# Each publication is served at BASE_URL/<its folder>. A drops legacy.dll of A0; B drops
# bin/drop.dll and data/maps/old.map of A, changes data/a.pak, data/b.pak and the client (the
# stand-in CLIENT_EXE, with bytes of its own build behind the image), keeps data/shared.pak and
# the two large files every build shares (data/world.pak, data/sound.pak: random bytes, so their
# blocks stay as large), which make what an older build lacks a small part of the package.
set -euo pipefail
out="$1"; tool="$2"; key="$3"; base="$4"; client="$5"
rm -rf "$out"
mkdir -p "$out/A0/data/maps" "$out/A/data/maps" "$out/A/bin" "$out/B/data/maps" "$out/B/音乐"
head -c 3000 /dev/urandom > "$out/shared.pak"
head -c 655360 /dev/urandom > "$out/world.pak"
head -c 458752 /dev/urandom > "$out/sound.pak"

printf '1.0.0.0\r\n' > "$out/A0/versionConfig.dat"
printf '1.0.1.0' > "$out/A/versionConfig.dat"
printf '1.0.2.0' > "$out/B/versionConfig.dat"
for b in A0 A; do cp "$client" "$out/$b/Zorvik.exe"; done
{ cat "$client"; printf 'client of 1.0.2.0'; } > "$out/B/Zorvik.exe"
for b in A0 A B; do
  for f in shared.pak world.pak sound.pak; do cp "$out/$f" "$out/$b/data/$f"; done
done

printf 'a pak of 1.0.0.0' > "$out/A0/data/a.pak"
printf 'only in 1.0.0.0' > "$out/A0/legacy.dll"
printf 'old map, gone in 1.0.2.0' > "$out/A0/data/maps/old.map"

printf 'a pak of 1.0.1.0' > "$out/A/data/a.pak"
printf 'b pak of 1.0.1.0' > "$out/A/data/b.pak"
printf 'only in 1.0.1.0' > "$out/A/bin/drop.dll"
cp "$out/A0/data/maps/old.map" "$out/A/data/maps/old.map"

printf 'a pak of 1.0.2.0, longer' > "$out/B/data/a.pak"
printf 'b pak of 1.0.2.0' > "$out/B/data/b.pak"
head -c 200000 /dev/urandom > "$out/B/data/maps/snow.map"
printf 'theme' > "$out/B/音乐/主题 曲.ogg"
: > "$out/B/empty.cfg"
rm "$out/shared.pak" "$out/world.pak" "$out/sound.pak"
# C: B with another b.pak.
cp -a "$out/B" "$out/C"
printf '1.0.3.0' > "$out/C/versionConfig.dat"
printf 'b pak of 1.0.3.0' > "$out/C/data/b.pak"

printf 'Zorvik\nNew build\n' > "$out/notes.txt"
publish() {  # folder sequence new [old...]
  local dir="$1" seq="$2" new="$3"; shift 3
  local olds=()
  for o in "$@"; do olds+=(--old "$out/$o"); done
  "$tool" make --new "$out/$new" "${olds[@]}" --notes "$out/notes.txt" --base-url "$base/$dir" \
    --out "$out/$dir" --key "$key" --sequence "$seq" >/dev/null
}
publish pubA 100 A A0
publish full 200 B
publish delta 200 B A
publish next 300 C
# Served without their chunks/ folders: these tables read the full package (its blocks, or all of
# it), as a launcher does when a server lacks the chunks; the chunk rows have a fixture of their own.
for d in pubA full delta next; do rm -rf "${out:?}/$d/chunks"; done
