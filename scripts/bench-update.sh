#!/usr/bin/env bash
# The whole update over an emulated wide-area link (scripts/wan-link.sh: two network namespaces
# joined through wirefilter, DELAY_MS each way, LOSS % loss): from the start of
# ZorvikLauncher.exe (under Wine, on an Xvfb display of its own) to the new client's first act,
# against aria2c -x8 followed by `7zz x` into the same kind of folder. The package is SIZE_MIB
# MiB of incompressible files in a non-solid 7z (each item readable on its own, as the
# publisher's tool makes it) and the client; the manifest names its Size and Sha256 and comes from
# a local nginx at the launcher's update host. Two cases, each in interleaved rounds (the order
# flips from round to round):
#   fresh:  the installation holds only the launcher, the old client and its version file;
#   update: it holds the previous version too (files of the same names, other bytes).
# Prints every round, the medians and the ratios (target <= 1.0), and for the launcher how long
# after the server sent the package's last byte the client started (nginx's log of each
# request's end). Needs root, vde2, aria2, nginx, 7zz and Xvfb.
#   scripts/bench-update.sh [BUILD_DIR] [SIZE_MIB] [ROUNDS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/wine-env.sh"
build="${1:-$root/build/test-$ZORVIK_ARCH}"
size_mib="${2:-256}"
rounds="${3:-3}"
delay="${DELAY_MS:-25}"
loss="${LOSS:-0.5}"
for tool in vde_switch wirefilter aria2c nginx 7zz Xvfb; do
  command -v "$tool" >/dev/null || { echo "bench-update: $tool is missing (vde2, aria2, nginx, 7zip, xvfb)" >&2; exit 2; }
done
cmake --build "$build" -j2 --target ZorvikLauncher zk_net extract_bench_client >/dev/null
pki="$build/pki"; [ -f "$pki/ca.pem" ] || pki="$root/build/pki"
say() { printf '[bench-update] %s\n' "$*" >&2; }

# shellcheck source=scripts/wan-link.sh
. "$root/scripts/wan-link.sh"
trap wan_cleanup EXIT
wan_up

# The new build: 64 files per 16 MiB in 8 folders, the client and its version; the old one: the
# same names with other bytes.
make_tree() { # folder version
  local d=$1 n per=$((size_mib * 1048576 / 64))
  mkdir -p "$d"
  for n in $(seq 0 63); do
    mkdir -p "$d/data$((n % 8))"
    head -c "$per" /dev/urandom > "$d/data$((n % 8))/part$n.pak"
  done
  cp "$build/bench/extract/extract_bench_client.exe" "$d/Zorvik.exe"
  printf '%s' "$2" > "$d/versionConfig.dat"
}
say "making the package ($size_mib MiB)"
make_tree "$work/new" 2.0.0.0
make_tree "$work/old" 1.0.0.0
mkdir -p "$work/www"
(cd "$work/new" && 7zz a -bd -bso0 -bsp0 -t7z -ms=off -mx=1 -mmt=on "$work/www/Zorvik-2.0.0.0.7z" . >/dev/null)
chmod 644 "$work/www/Zorvik-2.0.0.0.7z"
pkg="$work/www/Zorvik-2.0.0.0.7z"
pkg_size=$(stat -c %s "$pkg")
pkg_sha=$(sha256sum "$pkg" | cut -c1-64)
wan_nginx

# The manifest at the launcher's update host, in the client's namespace.
mkdir -p "$work/local/update/client/win"
printf '{"Code":0,"Msg":"","Data":{"LatestVersion":"2.0.0.0","UpdateContent":"bench","DownloadUrl":"https://%s:%s/Zorvik-2.0.0.0.7z","Size":%s,"Sha256":"%s"}}' \
  "$srv_ip" "$port" "$pkg_size" "$pkg_sha" > "$work/local/update/client/win/update.json"
chmod -R a+rX "$work/local"
cat > "$work/nginx-local.conf" <<EOF
worker_processes 1;
pid $work/nginx-local.pid;
error_log $work/logs/error-local.log;
events { worker_connections 64; }
http {
  access_log off;
  server {
    listen 127.0.0.1:18443 ssl;
    ssl_certificate $pki/server.chain.pem;
    ssl_certificate_key $pki/server.key;
    root $work/local;
  }
}
EOF
ip netns exec "$cli" nginx -c "$work/nginx-local.conf" -p "$work" </dev/null >/dev/null 2>&1
display=":$((900 + $$ % 90))"
ip netns exec "$cli" setsid Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
echo $! > "$work/xvfb.pid"
export DISPLAY="$display"
wan_wine

winpath() { local p="Z:$1"; echo "${p//\//\\}"; }
now() { date +%s.%N; }
mark="$work/client.mark"
inst="$work/inst"
# A folder for a run: the launcher and zk_net.dll, the old client and version, and for an update
# the old build's files; on a settled disk.
lay_out() { # fresh|update
  rm -rf "$inst"; mkdir -p "$inst"
  if [ "$1" = update ]; then cp -a "$work/old/." "$inst/"; else
    cp "$work/old/Zorvik.exe" "$work/old/versionConfig.dat" "$inst/"; fi
  cp "$build/launcher/ZorvikLauncher.exe" "$build/net/zk_net.dll" "$inst/"
  rm -f "$mark"
  sync
}
# The new build exactly, in the folder (extra files of the launcher's own allowed).
check_inst() {
  local f
  for f in $(cd "$work/new" && find . -type f); do
    cmp -s "$work/new/$f" "$inst/$f" || { say "$1: $f differs"; exit 1; }
  done
}
ours() { # case -> seconds to the client's start, and after the last byte
  lay_out "$1"
  local t0 started last
  t0=$(now)
  ip netns exec "$cli" env ZK_BENCH_CLIENT_MARK="$(winpath "$mark")" DISPLAY="$display" \
    "$ZK_WINE" "$(winpath "$inst/ZorvikLauncher.exe")" </dev/null >"$work/launcher.txt" 2>&1 ||
    { say "the launcher failed: $(tail -3 "$work/launcher.txt")"; exit 1; }
  for _ in $(seq 200); do [ -s "$mark" ] && break; sleep 0.05; done
  [ -s "$mark" ] || { say "the client did not start"; exit 1; }
  started=$(echo "$(cat "$mark") / 1000000000" | bc -l)
  check_inst ours
  last=$(awk '$4 == "/Zorvik-2.0.0.0.7z" {print $1}' "$work/logs/access.log" | sort -n | tail -1)
  first=$(awk '$4 == "/Zorvik-2.0.0.0.7z" {printf "%.3f\n", $1 - $5}' "$work/logs/access.log" | sort -n | head -1)
  : > "$work/logs/access.log"
  printf '%.3f %.3f %.3f\n' "$(echo "$started - $t0" | bc -l)" "$(echo "$started - $last" | bc -l)" \
    "$(echo "$first - $t0" | bc -l)"
}
peer() { # case -> seconds: aria2c -x8, then 7zz x over the folder
  lay_out "$1"
  local t0
  t0=$(now)
  ip netns exec "$cli" aria2c -q -x8 -s8 -k1M --ca-certificate="$pki/ca.pem" --allow-overwrite=true \
    --auto-file-renaming=false --file-allocation=none -d "$work" -o peer.7z \
    "https://$srv_ip:$port/Zorvik-2.0.0.0.7z" </dev/null >/dev/null 2>&1 || { say "aria2c failed"; exit 1; }
  7zz x -y -bd -bso0 -bsp0 "-o$inst" "$work/peer.7z" >/dev/null || { say "7zz failed"; exit 1; }
  printf '%.3f\n' "$(echo "$(now) - $t0" | bc -l)"
  rm -f "$work/peer.7z"
  check_inst peer
  : > "$work/logs/access.log"
}

say "architecture: $ZORVIK_ARCH, package $((pkg_size / 1048576)) MiB, $rounds rounds, ${delay} ms each way, $loss % loss"
med() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
for c in fresh update; do
  o=(); a=(); p=(); q_r=()
  for r in $(seq "$rounds"); do
    if [ $((r % 2)) -eq 1 ]; then ours "$c" > "$work/ours.txt"; peer "$c" > "$work/peer.txt"
    else peer "$c" > "$work/peer.txt"; ours "$c" > "$work/ours.txt"; fi
    read -r s after before < "$work/ours.txt"; q=$(cat "$work/peer.txt")
    o+=("$s"); a+=("$after"); p+=("$q"); q_r+=("$(echo "scale=3; $s / $q" | bc)")
    echo "$c round $r: launcher $s s (first request for the package at $before s, client started $after s" \
      "after the last byte left the server), aria2c -x8 + 7zz $q s"
  done
  mo=$(printf '%s\n' "${o[@]}" | med); ma=$(printf '%s\n' "${a[@]}" | med); mp=$(printf '%s\n' "${p[@]}" | med)
  echo "$c median: launcher $mo s ($ma s after the last byte), aria2c -x8 + 7zz $mp s;" \
    "launcher / peer $(echo "scale=3; $mo / $mp" | bc), median of the rounds' ratios" \
    "$(printf '%s\n' "${q_r[@]}" | med) (target <= 1.0)"
done
