#!/usr/bin/env bash
# Creates (once) and boots the 32-bit Wine prefix, and leaves one persistent wineserver running,
# so that test programs start in about 0.1 s. Output goes to /dev/null and no descriptors are
# inherited: wine's helpers would otherwise hold the caller's pipes open.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
mkdir -p "$(dirname "$WINEPREFIX")"
if [ ! -f "$WINEPREFIX/.zorvik-ready" ]; then
  echo "[wine] creating prefix $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  "$ZK_WINE" wineboot -i </dev/null >/dev/null 2>&1 3>&- 4>&- 5>&- || true
  "$ZK_WINESERVER" -w
  # Chinese UI text needs a CJK font; unmanaged windows make hiding a window cheap under Xvfb.
  "$ZK_WINE" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Microsoft YaHei' /d 'WenQuanYi Micro Hei' /f </dev/null >/dev/null 2>&1
  "$ZK_WINE" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'SimSun' /d 'WenQuanYi Micro Hei' /f </dev/null >/dev/null 2>&1
  "$ZK_WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v 'Managed' /d 'N' /f </dev/null >/dev/null 2>&1
  "$ZK_WINESERVER" -w
  touch "$WINEPREFIX/.zorvik-ready"
fi
# One persistent server for the whole run, detached from our descriptors.
setsid "$ZK_WINESERVER" -p </dev/null >/dev/null 2>&1 &
"$ZK_WINE" cmd /c exit 0 </dev/null >/dev/null 2>&1 || true
echo "[wine] prefix ready: $WINEPREFIX"
