#!/usr/bin/env bash
# The launcher's main job, end to end: a demo installation under build/demo-run/, a local HTTPS
# update server (nginx on 127.0.0.1:18444 with the demo PKI) serving the update manifest, and the
# launcher run under Wine, once with the installation up to date and once with a newer version
# on the server. Safe to run again: every run lays the installation out afresh.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
say() { printf '[demo] %s\n' "$*"; }
fail() { printf '[demo] FAILED: %s\n' "$*" >&2; exit 1; }

say "set-up: packages and dependencies (scripts/bootstrap.sh)"
bash scripts/bootstrap.sh
. scripts/wine-env.sh

say "configuring and building the demo configuration (Windows $ZORVIK_ARCH)"
cmake --preset demo >/dev/null
cmake --build --preset demo
BUILD="$ROOT/build/demo-$ZORVIK_ARCH"
PKI="$ROOT/build/demo-pki"
PORT=18444
RUN="$ROOT/build/demo-run"
INST="$RUN/Zorvik"
NGX="$RUN/server"
MANIFEST="$NGX/www/update/client/win/update.json"
for f in "$BUILD/launcher/ZorvikLauncher.exe" "$BUILD/launcher/zk_net.dll" \
         "$BUILD/launcher/ZorvikDemoClient.exe" "$PKI/server.chain.pem"; do
  [ -f "$f" ] || fail "missing build output $f"
done

say "preparing the Wine prefix ($WINEPREFIX)"
bash scripts/wine-prefix.sh >/dev/null

stop_server() { bash tests/servers/nginx-fixture.sh stop "$NGX" >/dev/null 2>&1 || true; }
trap stop_server EXIT
say "starting the update server: nginx over HTTPS on 127.0.0.1:$PORT (demo CA in $PKI)"
mkdir -p "$RUN"
bash tests/servers/nginx-fixture.sh start "$NGX" "$PKI" "$PORT"
mkdir -p "$(dirname "$MANIFEST")"

say "laying out the installation in $INST"
rm -rf "$INST"
mkdir -p "$INST"
cp "$BUILD/launcher/ZorvikLauncher.exe" "$BUILD/launcher/zk_net.dll" "$INST/"
# The demo client stands in for the game: it records how it was started in client_run.txt.
cp "$BUILD/launcher/ZorvikDemoClient.exe" "$INST/Zorvik.exe"
INSTALLED=1.0.3.12
printf '%s\r\n' "$INSTALLED" > "$INST/versionConfig.dat"
say "  ZorvikLauncher.exe, zk_net.dll, Zorvik.exe (demo client), versionConfig.dat = $INSTALLED"

serve_manifest() { # latest version
  cat > "$MANIFEST" <<JSON
{
  "Code": 0,
  "Msg": "",
  "Data": {
    "LatestVersion": "$1",
    "UpdateContent": "Version $1|New maps|Fixes",
    "DownloadUrl": "https://localhost:$PORT/update/client/win/Zorvik-$1.7z"
  }
}
JSON
}

# Runs the launcher once; its debug lines (debugger output) are read from Wine's seh channel.
run_launcher() { # name
  local log="$RUN/$1.log" rc=0
  rm -f "$INST/client_run.txt"
  local -a cmd=(env WINEDEBUG=warn+seh "$ZK_WINE" "$INST/ZorvikLauncher.exe")
  if [ -z "${DISPLAY:-}" ]; then cmd=(xvfb-run -a "${cmd[@]}"); fi
  (cd "$INST" && timeout 300 "${cmd[@]}" </dev/null >"$RUN/$1.out" 2>"$log") || rc=$?
  [ "$rc" = 0 ] || fail "the launcher ended with $rc (log: $log)"
  LINES=$(grep -o 'OutputDebugStringA "\[Zorvik\][^"]*"' "$log" | sed 's/^OutputDebugStringA "\(.*\)"$/\1/' || true)
  say "  launcher ended with 0; its debug lines:"
  if [ -n "$LINES" ]; then printf '%s\n' "$LINES" | sed 's/^/[demo]     /'; else say "    (none)"; fi
}

client_started() { # seconds to wait
  for _ in $(seq $(( $1 * 10 ))); do
    [ -f "$INST/client_run.txt" ] && return 0
    sleep 0.1
  done
  return 1
}

say ""
say "case 1: installation up to date (server offers $INSTALLED)"
serve_manifest "$INSTALLED"
run_launcher up-to-date
grep -qx '\[Zorvik\] Exec Zorvik.exe' <<<"$LINES" || fail "the launcher did not start the client"
client_started 30 || fail "the client did not start"
say "  decision: up to date -> the client was started (client_run.txt written:"
sed 's/^/[demo]     /' "$INST/client_run.txt"
say "  )"

say ""
say "case 2: a newer version on the server (1.0.4.0)"
serve_manifest 1.0.4.0
run_launcher update-needed
grep -qx '\[Zorvik\] bNeedUpdate Start' <<<"$LINES" || fail "the launcher did not decide to update"
if client_started 2; then fail "the client was started although an update is needed"; fi
say "  decision: update needed -> the update path was taken; the client was not started"
say "  note: the update window is not part of this build yet, so this run ends right after the"
say "  decision's debug line; nothing was downloaded or installed"

say ""
say "done: both decisions shown. Files: $INST, logs: $RUN/*.log"
