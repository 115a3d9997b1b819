# shellcheck shell=bash disable=SC2034,SC2154  # inputs and outputs belong to the sourcing script
# Sourced by the download benchmarks: nginx over HTTPS on loopback serving size_mib MiB of random
# bytes as /big.bin from a fresh work folder. Needs root, build and size_mib; sets pki, work,
# port, url and out; bench_cleanup stops nginx and removes the folder.
pki="$build/pki"; [ -f "$pki/ca.pem" ] || pki="$root/build/pki"
work="$(mktemp -d "${TMPDIR:-/tmp}/zk-bench.XXXXXX")"
bench_cleanup() { "$root/tests/servers/nginx-fixture.sh" stop "$work/nginx" || true; rm -rf "$work"; }
trap bench_cleanup EXIT

"$root/tests/servers/nginx-fixture.sh" start "$work/nginx" "$pki" >/dev/null
port="$(cat "$work/nginx/port")"
head -c "$((size_mib * 1048576))" /dev/urandom > "$work/nginx/www/big.bin"
url="https://localhost:$port/big.bin"
out="$work/out.bin"
"$ZK_WINE" cmd /c exit 0 </dev/null >/dev/null 2>&1 || true   # warm the prefix
