#!/usr/bin/env bash
# Signs one PE file in place with Authenticode (SHA-256) through osslsigncode.
#   authenticode-sign.sh FILE CERT KEY [PASS_FILE] [TIMESTAMP_URL]
set -euo pipefail
file="$1"; cert="$2"; key="$3"; pass="${4:-}"; ts="${5:-}"
args=(sign -h sha256 -certs "$cert" -key "$key" -n "Zorvik Launcher")
if [ -n "$pass" ]; then
  mode=$(stat -L -c %a "$pass")
  if [ $((8#$mode & 8#077)) -ne 0 ]; then
    echo "authenticode-sign: $pass may be read by others (mode $mode): chmod 600 it" >&2
    exit 1
  fi
  args+=(-readpass "$pass")
fi
[ -z "$ts" ] || args+=(-ts "$ts")
tmp="$file.signing"
rm -f "$tmp"
if ! out=$(osslsigncode "${args[@]}" -in "$file" -out "$tmp" 2>&1); then
  rm -f "$tmp"
  echo "authenticode-sign: osslsigncode could not sign $file:" >&2
  printf '%s\n' "$out" >&2
  exit 1
fi
mv -f "$tmp" "$file"
