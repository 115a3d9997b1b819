# shellcheck shell=sh
# Sourced: the environment every Wine run of this project uses.
# ZORVIK_ARCH: the Windows architecture the tests build and run. i686 (the shipped program)
# where this machine's kernel runs 32-bit code; x86_64 where 32-bit emulation is switched off,
# since then Wine's 32-bit loader cannot start at all.
if [ -z "${ZORVIK_ARCH:-}" ]; then
  if /usr/lib/wine/wineserver32 --version >/dev/null 2>&1; then
    ZORVIK_ARCH=i686
  else
    ZORVIK_ARCH=x86_64
  fi
fi
export ZORVIK_ARCH
if [ "$ZORVIK_ARCH" = i686 ]; then
  export WINEARCH=win32 ZK_WINE=/usr/lib/wine/wine ZK_WINESERVER=/usr/lib/wine/wineserver32
else
  export WINEARCH=win64 ZK_WINE=/usr/lib/wine/wine64 ZK_WINESERVER=/usr/lib/wine/wineserver64
  export WINELOADER=/usr/lib/wine/wine64
fi
export WINESERVER="$ZK_WINESERVER"
# A clean environment (env -i, a service) may have no HOME: the account's own folder then.
if [ -z "${HOME:-}" ]; then
  HOME=$(getent passwd "$(id -u)" | cut -d: -f6)
  export HOME
fi
export WINEPREFIX="${ZORVIK_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/zorvik/wine-$ZORVIK_ARCH}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
