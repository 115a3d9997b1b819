#!/usr/bin/env bash
# A test publisher key pair for signed manifests, made with the openssl CLI:
#   DIR/publisher.key  Ed25519 private key (PKCS#8 PEM, mode 600), as zorvik-publish keygen makes it
#   DIR/publisher.pub  the public key as the build setting takes it (base64 of the raw 32 bytes)
#   DIR/other.key      a second key, whose signatures the test builds must refuse
set -euo pipefail
dir="$1"
[ -f "$dir/.done" ] && exit 0
mkdir -p "$dir"
umask 077
for k in publisher other; do
  openssl genpkey -algorithm ed25519 -out "$dir/$k.key" 2>/dev/null
  openssl pkey -in "$dir/$k.key" -pubout -outform DER | tail -c 32 | base64 -w0 > "$dir/$k.pub"
  echo >> "$dir/$k.pub"
done
touch "$dir/.done"
