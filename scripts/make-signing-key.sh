#!/usr/bin/env bash
# Test publisher key pairs for signed manifests, made with the openssl CLI (each once):
#   DIR/publisher.key  Ed25519 private key (PKCS#8 PEM, mode 600), as zorvik-publish keygen makes it
#   DIR/publisher.pub  the public key as the build setting takes it (base64 of the raw 32 bytes)
#   DIR/backup.*       the backup key pair (ZORVIK_MANIFEST_BACKUP_KEY of the test builds)
#   DIR/other.*        a key whose signatures the test builds must refuse
set -euo pipefail
dir="$1"
mkdir -p "$dir"
umask 077
for k in publisher backup other; do
  [ -s "$dir/$k.pub" ] && continue
  openssl genpkey -algorithm ed25519 -out "$dir/$k.key" 2>/dev/null
  openssl pkey -in "$dir/$k.key" -pubout -outform DER | tail -c 32 | base64 -w0 > "$dir/$k.pub.tmp"
  echo >> "$dir/$k.pub.tmp"
  mv "$dir/$k.pub.tmp" "$dir/$k.pub"
done
