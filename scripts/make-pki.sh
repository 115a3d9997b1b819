#!/usr/bin/env bash
# Test PKI made with the openssl CLI: a test CA that test builds trust, a server certificate for
# localhost/127.0.0.1, and certificates that must be refused (other CA, expired, wrong name).
set -euo pipefail
dir="$1"
[ -f "$dir/.done" ] && exit 0
mkdir -p "$dir"; cd "$dir"
q() { "$@" >/dev/null 2>&1; }

mkca() { # name subject
  q openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$1.key" -out "$1.pem" \
    -days 3650 -subj "/CN=$2" -addext basicConstraints=critical,CA:TRUE \
    -addext keyUsage=critical,keyCertSign,cRLSign
}
mkleaf() { # name ca san [days]
  q openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$1"
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$3" > "$1.ext"
  q openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -out "$1.pem" \
    -days "${4:-825}" -extfile "$1.ext"
  cat "$1.pem" "$2.pem" > "$1.chain.pem"
  rm -f "$1.csr" "$1.ext"
}

mkca ca "Zorvik Test Root CA"
mkca other-ca "Untrusted Test Root CA"
mkleaf server ca "DNS:localhost,IP:127.0.0.1"
mkleaf wronghost ca "DNS:not-this-host.invalid"
mkleaf untrusted other-ca "DNS:localhost,IP:127.0.0.1"
# RSA leaf for the TLS 1.2 RSA suites
q openssl req -newkey rsa:2048 -nodes -keyout server-rsa.key -out server-rsa.csr -subj "/CN=localhost"
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' > rsa.ext
q openssl x509 -req -in server-rsa.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server-rsa.pem -days 825 -extfile rsa.ext
cat server-rsa.pem ca.pem > server-rsa.chain.pem; rm -f server-rsa.csr rsa.ext

# Expired: signed through 'openssl ca' with fixed past dates.
mkdir -p ca-db; : > ca-db/index.txt; echo 1000 > ca-db/serial
cat > ca-db/ca.cnf <<CNF
[ca]
default_ca = d
[d]
dir = $dir/ca-db
database = \$dir/index.txt
serial = \$dir/serial
new_certs_dir = \$dir
default_md = sha256
policy = p
copy_extensions = copy
unique_subject = no
[p]
commonName = supplied
CNF
q openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout expired.key -out expired.csr \
  -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost,IP:127.0.0.1"
q openssl ca -batch -config ca-db/ca.cnf -cert ca.pem -keyfile ca.key -in expired.csr -out expired.pem \
  -startdate 20200101000000Z -enddate 20210101000000Z -notext
cat expired.pem ca.pem > expired.chain.pem; rm -f expired.csr
touch .done
