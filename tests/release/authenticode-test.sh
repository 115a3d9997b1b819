#!/usr/bin/env bash
# Authenticode signing of the shipped build, with a test CA and a code-signing certificate made
# here (its key encrypted, the passphrase in an owner-only file): the build's own signing step
# signs copies of ZorvikLauncher.exe and zk_net.dll; osslsigncode accepts them against the test
# CA, the release check accepts them as requested (with time stamps from a local RFC 3161 server
# and the release's publisher key), and a byte changed after signing, an unsigned copy, a build
# without a publisher key, an unsigned build not said to be meant, signatures without a time stamp, a signature by another CA and a
# passphrase file others may read are all refused.
#   authenticode-test.sh RELEASE_DIR SOURCE_DIR
set -uo pipefail
rel=$(cd "$1" && pwd); src=$(cd "$2" && pwd)
for f in "$rel/launcher/ZorvikLauncher.exe" "$rel/net/zk_net.dll"; do
  [ -f "$f" ] || { echo "FAIL missing $f (build the release preset first)"; exit 1; }
done
sign="$src/cmake/authenticode-sign.sh"
work=$(mktemp -d)
tsa_pid=""
trap '[ -z "$tsa_pid" ] || kill "$tsa_pid" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1
fail=0; ok() { echo "ok   $1"; }; bad() { echo "FAIL $1"; fail=1; }
expect() { # description, then the command; passes when the command succeeds
  local what="$1"; shift
  if "$@" >/dev/null 2>&1; then ok "$what"; else bad "$what"; fi
}
refuse() { # description, then the command; passes when the command fails
  local what="$1"; shift
  if "$@" >/dev/null 2>&1; then bad "$what"; else ok "$what"; fi
}
q() { "$@" >/dev/null 2>&1; }

mkca() { # name
  q openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 30 -subj "/CN=Zorvik $1" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign
}
mkca ca; mkca other-ca
printf 'a passphrase\n' > pass; chmod 600 pass
q openssl req -newkey rsa:2048 -keyout cs.key -passout file:pass -out cs.csr -subj "/CN=Zorvik Test Publisher"
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' > cs.ext
q openssl x509 -req -in cs.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out cs.pem -days 30 -extfile cs.ext
cat cs.pem ca.pem > cs.chain.pem

# Time stamps: a test TSA certificate and a local time-stamp server.
q openssl req -newkey rsa:2048 -nodes -keyout tsa.key -out tsa.csr -subj "/CN=Zorvik Test TSA"
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n' > tsa.ext
q openssl x509 -req -in tsa.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out tsa.pem -days 30 -extfile tsa.ext
echo 01 > tsaserial
cat > tsa.cnf <<CNF
[tsa]
default_tsa = t
[t]
serial = ./tsaserial
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256
ess_cert_id_alg = sha256
CNF
python3 "$src/tests/release/tsa_server.py" "$PWD" tsa.port & tsa_pid=$!
for _ in $(seq 50); do [ -s tsa.port ] && break; sleep 0.1; done
tsa="http://127.0.0.1:$(cat tsa.port)/"
relkey=$(sed -n 's/^ZORVIK_MANIFEST_KEY:[A-Z]*=//p' "$rel/CMakeCache.txt")
cache() { # folder, then lines for its CMakeCache.txt
  local d="$1"; shift
  printf '%s\n' "$@" > "$d/CMakeCache.txt"
}

mkdir -p signed/launcher signed/net
cp "$rel/launcher/ZorvikLauncher.exe" signed/launcher/
cp "$rel/net/zk_net.dll" signed/net/
for f in signed/launcher/ZorvikLauncher.exe signed/net/zk_net.dll; do
  expect "the build's signing step signs $(basename "$f")" "$sign" "$f" cs.chain.pem cs.key "$PWD/pass" "$tsa"
  expect "osslsigncode verify accepts $(basename "$f") against the test CA" osslsigncode verify -CAfile ca.pem -in "$f"
  refuse "osslsigncode verify refuses $(basename "$f") against another CA" osslsigncode verify -CAfile other-ca.pem -in "$f"
done
# The release check, as for a build configured with this certificate, a time-stamp server and
# the release build's publisher key.
cache signed "ZORVIK_SIGN_CERT:FILEPATH=$PWD/cs.pem" "ZORVIK_SIGN_TIMESTAMP_URL:STRING=$tsa" \
  "ZORVIK_MANIFEST_KEY:STRING=$relkey"
expect "the release check accepts the signed, time-stamped build" env ZORVIK_SIGN_CA="$PWD/ca.pem" "$src/tests/release/check-artifacts.sh" signed
cp -r signed nokey
cache nokey "ZORVIK_SIGN_CERT:FILEPATH=$PWD/cs.pem" "ZORVIK_SIGN_TIMESTAMP_URL:STRING=$tsa" "ZORVIK_MANIFEST_KEY:STRING="
refuse "the release check refuses a build without a publisher key" env ZORVIK_SIGN_CA="$PWD/ca.pem" "$src/tests/release/check-artifacts.sh" nokey
mkdir -p unstamped/launcher unstamped/net
cp "$rel/launcher/ZorvikLauncher.exe" unstamped/launcher/; cp "$rel/net/zk_net.dll" unstamped/net/
for f in unstamped/launcher/ZorvikLauncher.exe unstamped/net/zk_net.dll; do q "$sign" "$f" cs.chain.pem cs.key "$PWD/pass" ""; done
cache unstamped "ZORVIK_SIGN_CERT:FILEPATH=$PWD/cs.pem" "ZORVIK_SIGN_TIMESTAMP_URL:STRING=" "ZORVIK_MANIFEST_KEY:STRING=$relkey"
refuse "the release check refuses a signed build configured without a time stamp" env ZORVIK_SIGN_CA="$PWD/ca.pem" "$src/tests/release/check-artifacts.sh" unstamped
cache unstamped "ZORVIK_SIGN_CERT:FILEPATH=$PWD/cs.pem" "ZORVIK_SIGN_TIMESTAMP_URL:STRING=$tsa" "ZORVIK_MANIFEST_KEY:STRING=$relkey"
refuse "the release check refuses signatures that carry no time stamp" env ZORVIK_SIGN_CA="$PWD/ca.pem" "$src/tests/release/check-artifacts.sh" unstamped

# A byte changed after signing (inside the signed code, well before the signature).
cp -r signed changed
python3 - changed/launcher/ZorvikLauncher.exe <<'PY'
import sys
p = sys.argv[1]
b = bytearray(open(p, 'rb').read())
b[len(b) // 3] ^= 0xFF
open(p, 'wb').write(b)
PY
refuse "osslsigncode verify refuses the launcher changed after signing" osslsigncode verify -CAfile ca.pem -in changed/launcher/ZorvikLauncher.exe
refuse "the release check refuses it" env ZORVIK_SIGN_CA="$PWD/ca.pem" "$src/tests/release/check-artifacts.sh" changed

mkdir -p unsigned/launcher unsigned/net
cp "$rel/launcher/ZorvikLauncher.exe" unsigned/launcher/; cp "$rel/net/zk_net.dll" unsigned/net/
cp signed/CMakeCache.txt unsigned/
refuse "the release check refuses an unsigned build when a signature was requested" \
  env ZORVIK_SIGN_CA="$PWD/ca.pem" "$src/tests/release/check-artifacts.sh" unsigned
cache unsigned "ZORVIK_MANIFEST_KEY:STRING=$relkey"
refuse "the release check refuses an unsigned build unless told it is meant" "$src/tests/release/check-artifacts.sh" unsigned
expect "the release check passes an unsigned build said to be meant" \
  "$src/tests/release/check-artifacts.sh" --unsigned-meant "a build for the tests" unsigned

cp "$rel/net/zk_net.dll" open.dll
chmod 644 pass
refuse "a passphrase file that others may read is refused" "$sign" open.dll cs.chain.pem cs.key "$PWD/pass" ""
chmod 600 pass
printf 'wrong\n' > wrong; chmod 600 wrong
refuse "a wrong passphrase fails the signing step" "$sign" open.dll cs.chain.pem cs.key "$PWD/wrong" ""
refuse "and leaves the file unsigned" osslsigncode verify -CAfile ca.pem -in open.dll

cp "$rel/net/zk_net.dll" stamped.dll
expect "the signing step signs with a time stamp from the time-stamp URL" \
  "$sign" stamped.dll cs.chain.pem cs.key "$PWD/pass" "$tsa"
if osslsigncode verify -CAfile ca.pem -TSA-CAfile ca.pem -in stamped.dll 2>/dev/null |
   grep -q 'Timestamp Server Signature verification: ok'; then
  ok "the time stamp verifies against the test CA"
else
  bad "the time stamp verifies against the test CA"
fi
exit $fail
