#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need on a Debian 12 machine, and builds
# the dependencies that Debian ships only as source into a cache outside the checkout.
# Idempotent: a second run checks stamps and does nothing.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DEPS="${ZORVIK_DEPS:-/var/cache/zorvik-deps}"
say() { printf '[bootstrap] %s\n' "$*" >&2; }
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

PKGS=(
  cmake ninja-build ccache make pkg-config dpkg-dev patch python3 perl locales
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  libz-mingw-w64-dev
  wine wine32:i386 wine64
  xvfb xauth xdotool imagemagick fonts-wqy-microhei x11-utils
  nginx-light openssl ca-certificates
  7zip zip unzip gcab xz-utils
  g++ libssl-dev libjsoncpp-dev osslsigncode
  fuse3 libfuse3-dev
  googletest shellcheck
  clang libclang-rt-14-dev
  # Also missing on a minimal system: zlib for the native fuzz targets; for the benchmarks bc,
  # curl (their download peer) and ip (to bring up loopback in a network namespace of their own).
  zlib1g-dev bc curl iproute2
)

apt_sources() {
  # deb-src entries derived from the machine's own Debian deb entries (same addresses, suites and
  # components). Plain shell and awk: a minimal system has no python3 before the package step.
  local out=/etc/apt/sources.list.d/zorvik-src.sources
  [ -f "$out" ] && return 0
  say "adding deb-src entries derived from this machine's apt sources"
  local tmp="$out.tmp" f
  : > "$tmp"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # One stanza per paragraph; comments dropped, continuation lines kept with their field.
    awk 'BEGIN { RS = ""; FS = "\n" }
      {
        types = ""; uris = ""; enabled = "yes"; body = ""
        for (i = 1; i <= NF; i++) {
          line = $i
          if (line ~ /^#/) continue
          if (line ~ /^[ \t]/) { body = body "\n" line; continue }
          key = tolower(line); sub(/:.*/, "", key)
          value = line; sub(/^[^:]*:[ \t]*/, "", value)
          if (key == "types") { types = value; continue }
          if (key == "uris") uris = value
          if (key == "enabled") enabled = tolower(value)
          body = body (body == "" ? "" : "\n") line
        }
        if ((" " types " ") ~ / deb / && uris ~ /debian/ && enabled != "no")
          printf "Types: deb-src\n%s\n\n", body
      }' "$f" >> "$tmp"
  done
  if [ -f /etc/apt/sources.list ]; then
    # One-line form: deb [options] URI SUITE COMPONENT...
    awk '$1 == "deb" {
        i = 2
        if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
        if (i + 2 > NF || $i !~ /debian/) next
        comps = $(i + 2); for (j = i + 3; j <= NF && $j !~ /^#/; j++) comps = comps " " $j
        printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n\n", $i, $(i + 1), comps
      }' /etc/apt/sources.list >> "$tmp"
  fi
  $SUDO mv "$tmp" "$out"
}

need_pkgs() {
  local missing=()
  for p in "${PKGS[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] || printf '%s\n' "${missing[@]}"
}

install_packages() {
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    say "adding the i386 architecture (for wine32)"
    $SUDO dpkg --add-architecture i386
    rm -f /var/lib/zorvik-apt-updated
  fi
  apt_sources
  local missing
  mapfile -t missing < <(need_pkgs)
  if [ ${#missing[@]} -gt 0 ]; then
    say "installing packages: ${missing[*]}"
    $SUDO apt-get update -q
    # Keep nginx from starting as a system service: tests run their own instances.
    printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d; chmod +x /usr/sbin/policy-rc.d
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
    rm -f /usr/sbin/policy-rc.d
  else
    say "packages: all present"
  fi
}

install_packages

# The scripts run everything in C.UTF-8 (Debian's C library ships it; made here if it is gone).
if ! locale -a 2>/dev/null | grep -qix 'c\.utf-\?8'; then
  say "making the C.UTF-8 locale"
  $SUDO localedef -i C -f UTF-8 C.UTF-8
fi

# ---- dependencies built from Debian's source packages --------------------------------------
mkdir -p "$DEPS/src" "$DEPS/stamps"
JOBS=$(nproc)
# The shipped program is i686. Tests run the build that this machine's Wine can execute:
# i686 where the kernel runs 32-bit code, x86_64 where it does not (scripts/wine-env.sh).
. "$ROOT/scripts/wine-env.sh"
set_arch() {
  ARCH="$1"; PREFIX="$DEPS/$ARCH"; CROSS="$ARCH-w64-mingw32"; mkdir -p "$PREFIX"
  TOOLCHAIN="$ROOT/cmake/toolchain-$ARCH-mingw.cmake"
}

src_dir() { # newest unpacked source folder of a source package
  find "$DEPS/src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" 2>/dev/null | sort -V | tail -n 1
}

fetch_source() { # $1 source package, $2 folder prefix
  local d
  d=$(src_dir "$2")
  if [ -z "$d" ]; then
    say "fetching Debian source package $1"
    # The index can name a version that the mirror no longer (or not yet) holds: try each.
    local v
    for v in $(apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -rV | uniq); do
      (cd "$DEPS/src" && apt-get source -q "$1=$v" >/dev/null 2>&1) && break
      rm -rf "$DEPS/src/$2"-*/ "$DEPS/src/$1"_*
    done
    d=$(src_dir "$2")
  fi
  [ -n "$d" ] || { say "could not unpack source package $1"; exit 1; }
  echo "${d%/}"
}

build_jsoncpp() {
  local src ver stamp
  src=$(fetch_source libjsoncpp libjsoncpp)
  ver=$(basename "$src")
  stamp="$DEPS/stamps/$ARCH-jsoncpp-$ver"
  [ -f "$stamp" ] && { say "jsoncpp ($ARCH): $ver already built"; return; }
  say "building jsoncpp ($ver) for $CROSS"
  rm -rf "$DEPS/build/$ARCH/jsoncpp"
  cmake -S "$src" -B "$DEPS/build/$ARCH/jsoncpp" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF \
    -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF \
    -DJSONCPP_WITH_PKGCONFIG_SUPPORT=OFF -DJSONCPP_WITH_CMAKE_PACKAGE=ON >/dev/null
  cmake --build "$DEPS/build/$ARCH/jsoncpp" -j "$JOBS" >/dev/null
  cmake --install "$DEPS/build/$ARCH/jsoncpp" >/dev/null
  touch "$stamp"
}

build_openssl() {
  local src ver stamp
  src=$(fetch_source openssl openssl)
  ver=$(basename "$src")
  stamp="$DEPS/stamps/$ARCH-openssl-$ver-1"
  [ -f "$stamp" ] && { say "openssl ($ARCH): $ver already built"; return; }
  say "building OpenSSL ($ver) for $CROSS, static and trimmed (a few minutes)"
  local b="$DEPS/build/$ARCH/openssl"
  rm -rf "$b"; cp -a "$src" "$b"
  # Debian's PIC patch breaks the 32-bit Windows assembly; take it back out.
  if [ -f "$b/debian/patches/pic.patch" ]; then
    (cd "$b" && patch -R -p1 -s < debian/patches/pic.patch)
  fi
  local target=mingw; [ "$ARCH" = x86_64 ] && target=mingw64
  (cd "$b" && CC=gcc-posix CXX=g++-posix ./Configure $target --cross-compile-prefix="$CROSS-" \
      --prefix="$PREFIX/openssl" --libdir=lib \
      no-shared no-tests no-engine no-dso no-autoload-config no-legacy no-deprecated \
      no-ssl3 no-dtls no-srp no-comp no-idea no-mdc2 no-rc5 no-rc2 no-rc4 no-md4 \
      no-whirlpool no-seed no-camellia no-aria no-sm2 no-sm3 no-sm4 no-gost no-cast \
      no-bf no-cms no-ts no-srtp no-ct no-ocsp no-siphash no-scrypt \
      -Os -ffunction-sections -fdata-sections >/dev/null
    make -s -j "$JOBS" build_libs >/dev/null 2>&1
    make -s install_dev >/dev/null)
  rm -rf "$b"
  touch "$stamp"
}

build_sevenzip() {
  local src ver stamp
  src=$(fetch_source 7zip 7zip)
  ver=$(basename "$src")
  [ -f "$ROOT/cmake/sevenzip/CMakeLists.txt" ] || { say "7-Zip: no build description yet, skipped"; return; }
  local h; h=$(sha1sum "$ROOT/cmake/sevenzip/CMakeLists.txt" | cut -c1-12)
  stamp="$DEPS/stamps/$ARCH-7zip-$ver-$h"
  [ -f "$stamp" ] && { say "7-Zip ($ARCH): $ver already built"; return; }
  say "building the 7-Zip readers ($ver) for $CROSS (a few minutes)"
  rm -rf "$DEPS/build/$ARCH/7zip"
  cmake -S "$ROOT/cmake/sevenzip" -B "$DEPS/build/$ARCH/7zip" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DSEVENZIP_SOURCE="$src" -DCMAKE_INSTALL_PREFIX="$PREFIX/7zip" >/dev/null
  cmake --build "$DEPS/build/$ARCH/7zip" -j "$JOBS" >/dev/null
  cmake --install "$DEPS/build/$ARCH/7zip" >/dev/null
  touch "$stamp"
}

for a in $(printf '%s\n' i686 "$ZORVIK_ARCH" | sort -u); do
  set_arch "$a"
  build_jsoncpp
  build_openssl
  build_sevenzip
done
say "dependencies ready in $DEPS (test architecture: $ZORVIK_ARCH)"
