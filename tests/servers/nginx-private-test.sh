#!/usr/bin/env bash
# The nginx fixture serves from a folder that only its owner may enter, as a checkout under /root
# (mode 700) is: a file put there comes back whole over HTTPS.
#   nginx-private-test.sh WORKDIR PKI
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
base="$1"; pki="$2"
rm -rf "$base"
mkdir -p "$base"
chmod 700 "$base"
work="$base/nginx"
trap '"$here/nginx-fixture.sh" stop "$work"' EXIT
(umask 077 && "$here/nginx-fixture.sh" start "$work" "$pki" >/dev/null)
(umask 077 && printf 'served from a private folder\n' > "$work/www/probe.txt")
port=$(cat "$work/port")
python3 - "https://localhost:$port/probe.txt" "$pki/ca.pem" "$work/error.log" <<'PY'
import ssl, sys, urllib.error, urllib.request
url, ca, error_log = sys.argv[1:]
try:
    body = urllib.request.urlopen(url, context=ssl.create_default_context(cafile=ca), timeout=10).read()
except urllib.error.HTTPError as e:
    sys.exit(f'{url}: {e.code} {e.reason}\n' + open(error_log).read())
if body != b'served from a private folder\n':
    sys.exit(f'{url}: unexpected body {body!r}')
print(f'{url}: served from a folder of mode 700')
PY
