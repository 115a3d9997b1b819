#!/usr/bin/env bash
# Two client builds and the signed update that zorvik-publish makes from them, for the tests of
# what the launcher makes of the tool's output:
#   OUT/old, OUT/new   the builds (new: changed, added, nested, non-ASCII, empty files)
#   OUT/pub            update.json, update.json.sig and Zorvik-1.0.4.0.7z
#   make-fixture.sh OUT TOOL PRIVATE_KEY [BASE_URL [CLIENT_EXE]]
# CLIENT_EXE stands in for Zorvik.exe in both builds (so it is not part of the update).
set -euo pipefail
out="$1"; tool="$2"; key="$3"; base="${4:-https://localhost/pub}"; client="${5:-}"
rm -rf "$out"; mkdir -p "$out/old/data" "$out/new/data/maps" "$out/new/音乐"
printf '1.0.3.12\r\n' > "$out/old/versionConfig.dat"
printf '1.0.4.0' > "$out/new/versionConfig.dat"
for b in old new; do
  if [ -n "$client" ]; then cp "$client" "$out/$b/Zorvik.exe"; else head -c 5000 /dev/zero | tr '\0' 'Z' > "$out/$b/Zorvik.exe"; fi
done
printf 'old pak' > "$out/old/data/a.pak"
printf 'new pak!' > "$out/new/data/a.pak"
printf 'only in the old build' > "$out/old/old.dll"
head -c 200000 /dev/urandom > "$out/new/data/maps/snow.map"
printf 'theme' > "$out/new/音乐/主题 曲.ogg"
: > "$out/new/empty.cfg"
printf 'Zorvik 1.0.4.0\nNew map: snow\n' > "$out/notes.txt"
"$tool" make --old "$out/old" --new "$out/new" --notes "$out/notes.txt" \
  --base-url "$base" --out "$out/pub" --key "$key" >/dev/null
