#!/usr/bin/env bash
# Three client builds and the publications zorvik-publish makes of them, for the whole-launcher
# table of what an installation ends as:
#   OUT/A0 (1.0.0.0), OUT/A (1.0.1.0), OUT/B (1.0.2.0)   the builds
#   OUT/pubA    A over A0 (sequence 100): the full package, the list, the delta From A0
#   OUT/full    B without older builds (sequence 200): the full package and the list only
#   OUT/delta   B over A only (sequence 200): besides, the delta From A; none From A0
#   make-exact-fixture.sh OUT TOOL PRIVATE_KEY BASE_URL CLIENT_EXE
# Each publication is served at BASE_URL/<its folder>. A drops legacy.dll of A0; B drops
# bin/drop.dll and data/maps/old.map of A, changes data/a.pak, data/b.pak and the client (the
# stand-in CLIENT_EXE, with bytes of its own build behind the image), keeps data/shared.pak.
set -euo pipefail
out="$1"; tool="$2"; key="$3"; base="$4"; client="$5"
rm -rf "$out"
mkdir -p "$out/A0/data/maps" "$out/A/data/maps" "$out/A/bin" "$out/B/data/maps" "$out/B/音乐"
head -c 3000 /dev/urandom > "$out/shared.pak"

printf '1.0.0.0\r\n' > "$out/A0/versionConfig.dat"
printf '1.0.1.0' > "$out/A/versionConfig.dat"
printf '1.0.2.0' > "$out/B/versionConfig.dat"
for b in A0 A; do cp "$client" "$out/$b/Zorvik.exe"; cp "$out/shared.pak" "$out/$b/data/shared.pak"; done
{ cat "$client"; printf 'client of 1.0.2.0'; } > "$out/B/Zorvik.exe"
cp "$out/shared.pak" "$out/B/data/shared.pak"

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
rm "$out/shared.pak"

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
