#!/usr/bin/env bash
# Checks the shipped i686 artefacts: PE32 GUI launcher with its manifest and version resource,
# zk_net.dll exporting exactly its undecorated names, only system DLLs imported (the launcher
# loads zk_net.dll delay-loaded, once it checked it), a publisher key
# built into the launcher (ZORVIK_MANIFEST_KEY of the build's CMakeCache.txt; a build made with
# ZORVIK_ALLOW_UNSIGNED_RELEASE fails here), no trusted root in zk_net.dll that the system's CA
# set lacks (a test root), and valid time-stamped Authenticode signatures by the build's
# certificate (ZORVIK_SIGN_CERT) on both (trust anchors: ZORVIK_SIGN_CA if set, else
# osslsigncode's default). A build without a certificate fails, unless the caller says why an
# unsigned build is meant:
#   check-artifacts.sh [--unsigned-meant REASON] BUILD_DIR
set -uo pipefail
unsigned_reason=""
if [ "${1:-}" = --unsigned-meant ]; then unsigned_reason="$2"; shift 2; fi
dir="$1"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
system_roots=/etc/ssl/certs/ca-certificates.crt
exe="$dir/launcher/ZorvikLauncher.exe"; dll="$dir/net/zk_net.dll"
od=i686-w64-mingw32-objdump
fail=0; check() { if eval "$2" >/dev/null; then echo "ok   $1"; else echo "FAIL $1"; fail=1; fi; }
allowed='^(kernel32|user32|gdi32|gdiplus|shell32|shlwapi|ole32|oleaut32|ws2_32|crypt32|bcrypt|advapi32|normaliz|msvcrt|comctl32|msimg32|uxtheme)\.dll$'

check "launcher is a PE32 i386 image" "$od -f '$exe' | grep 'file format pei-i386'"
check "launcher is a GUI program" "$od -p '$exe' | grep 'Subsystem.*(Windows GUI)'"
check "launcher asks for administrator rights" "grep -a 'requireAdministrator' '$exe'"
check "launcher uses common controls 6.0.0.0" "grep -a 'Microsoft.Windows.Common-Controls' '$exe' && grep -a 'version=\"6.0.0.0\"' '$exe'"
# shellcheck disable=SC2317  # called through check's eval
has() { python3 -c 'import sys; sys.exit(0 if open(sys.argv[1],"rb").read().find(sys.argv[2].encode("utf-16-le"))>=0 else 1)' "$1" "$2"; }
check "launcher has a version resource" "has '$exe' 'ProductName' && has '$exe' 'Zorvik Launcher'"
check "zk_net.dll has a version resource" "has '$dll' 'FileVersion'"
check "zk_net.dll is a PE32 i386 DLL" "$od -f '$dll' | grep 'file format pei-i386'"
exports=$($od -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -o 'zk_[a-z0-9_]*' | sort | tr '\n' ' ')
check "zk_net.dll exports exactly its functions by name ($exports)" "[ '$exports' = 'zk_ed25519_verify zk_free_buffer zk_http_download zk_http_download_ex zk_http_download_ranges zk_http_get zk_http_get_ex zk_sha256_begin zk_sha256_end zk_sha256_file zk_sha256_update ' ]"
check "launcher has no installation test hooks" "! grep -aq 'ZK_TEST_INSTALL' '$exe'"
for f in "$exe" "$dll"; do
  # The launcher loads zk_net.dll itself, after checking the file: it imports nothing of it.
  bad=$($od -p "$f" | sed -n 's/^\s*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | grep -vE "$allowed" | tr '\n' ' ')
  check "$(basename "$f") imports only system DLLs ${bad:+(not: $bad)}" "[ -z '$bad' ]"
done
setting() { sed -n "s/^$1:[A-Z]*=//p" "$dir/CMakeCache.txt" 2>/dev/null || true; }
key=$(setting ZORVIK_MANIFEST_KEY)
check "a publisher key is configured (ZORVIK_MANIFEST_KEY)" "[ -n '$key' ]"
roots=$(python3 "$here/embedded_roots.py" "$dll" "$system_roots"); roots_rc=$?
check "zk_net.dll trusts only system roots ($(tr '\n' ' ' <<<"$roots" | tr -s ' '))" "[ $roots_rc -eq 0 ]"
cert=$(setting ZORVIK_SIGN_CERT)
if [ -z "$cert" ]; then
  if [ -n "$unsigned_reason" ]; then
    echo "ok   no Authenticode signature, as meant: $unsigned_reason"
  else
    check "binaries are Authenticode-signed (ZORVIK_SIGN_CERT; --unsigned-meant REASON if not meant)" false
  fi
else
  serial=$(openssl x509 -in "$cert" -noout -serial | sed 's/^serial=//' | tr 'a-f' 'A-F')
  # shellcheck disable=SC2016  # expanded by check's eval
  ca=${ZORVIK_SIGN_CA:+-CAfile '$ZORVIK_SIGN_CA' -TSA-CAfile '$ZORVIK_SIGN_CA'}
  # Without a time stamp a signature dies with the certificate.
  check "a time-stamp server is configured (ZORVIK_SIGN_TIMESTAMP_URL)" "[ -n '$(setting ZORVIK_SIGN_TIMESTAMP_URL)' ]"
  for f in "$exe" "$dll"; do
    check "$(basename "$f") carries a valid Authenticode signature" "osslsigncode verify $ca -in '$f'"
    check "$(basename "$f") is signed by $(basename "$cert")" \
      "osslsigncode verify $ca -in '$f' | sed -n '/Signer.s certificate/,/Serial/p' | grep -qi 'Serial : $serial\$'"
    check "$(basename "$f") carries a valid time stamp" \
      "osslsigncode verify $ca -in '$f' | grep -q 'Timestamp Server Signature verification: ok'"
  done
fi
exit $fail
