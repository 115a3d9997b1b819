#!/usr/bin/env bash
# The launcher's main job, end to end: a demo installation under build/demo-run/, a signed update
# made by the publisher's tool (zorvik-publish) from two client builds, a local HTTPS update server
# (nginx on 127.0.0.1:18444 with the demo PKI) serving its manifest, signature, file list and
# full 7-Zip package (with a delta from the old build),
# and the launcher, built with the demo publisher's public key, run under Wine: the first run
# installs the update through the update window, reading only the files the installation lacks
# out of the full package by HTTP ranges (a screenshot of the window is saved), the second finds
# the installation up to date and starts the client at once. Safe to run again: every run lays
# the installation out afresh.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
# Wine and 7-Zip turn non-ASCII names into UTF-8 only in a UTF-8 locale; a bare system has none set.
export LC_ALL=C.UTF-8 LANG=C.UTF-8
say() { printf '[demo] %s\n' "$*"; }
EXPLAIN=""
fail() {
  printf '[demo] FAILED: %s\n' "$*" >&2
  [ -z "$EXPLAIN" ] || "$EXPLAIN" >&2 || true
  exit 1
}

say "set-up: packages and dependencies (scripts/bootstrap.sh)"
bash scripts/bootstrap.sh
. scripts/wine-env.sh

PKI="$ROOT/build/demo-pki"
TOOL="$ROOT/build/publish/zorvik-publish"
say "building the publisher's tool (native): $TOOL"
cmake -S publish -B build/publish -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/publish >/dev/null
KEY="$PKI/publisher.key"
mkdir -p "$PKI"
if [ ! -f "$KEY" ]; then
  say "making the demo publisher's key pair (zorvik-publish keygen; the private key stays in $PKI)"
  "$TOOL" keygen "$KEY" 2>/dev/null > "$PKI/publisher.pub"
fi
PUBKEY=$(cat "$PKI/publisher.pub")
say "configuring and building the demo configuration (Windows $ZORVIK_ARCH) with the publisher key $PUBKEY"
cmake --preset demo -DZORVIK_MANIFEST_KEY="$PUBKEY" >/dev/null
cmake --build --preset demo
BUILD="$ROOT/build/demo-$ZORVIK_ARCH"
PORT=18444
RUN="$ROOT/build/demo-run"
INST="$RUN/Zorvik"
NGX="$RUN/server"
WWW="$NGX/www"
OLD=1.0.3.12
NEW=1.0.4.0
ARCHIVE="Zorvik-$NEW.7z"
MANIFEST="$WWW/update/client/win/update.json"
for f in "$BUILD/launcher/ZorvikLauncher.exe" "$BUILD/launcher/zk_net.dll" \
         "$BUILD/launcher/ZorvikDemoClient.exe" "$PKI/server.chain.pem"; do
  [ -f "$f" ] || fail "missing build output $f"
done
for tool in nginx 7zz xdotool import; do
  command -v "$tool" >/dev/null || fail "missing tool $tool (scripts/bootstrap.sh installs it)"
done

say "preparing the Wine prefix ($WINEPREFIX)"
bash scripts/wine-prefix.sh >/dev/null

XVFB_PID=""
LAUNCHER_PID=""
NGINX_PID=""
# Everything the demo started ends with it, each by its own PID, Wine's processes (wineserver,
# its services, the launcher's children) through this prefix's own server.
cleanup() {
  if [ -n "$LAUNCHER_PID" ]; then kill "$LAUNCHER_PID" 2>/dev/null || true; wait "$LAUNCHER_PID" 2>/dev/null || true; fi
  "$ZK_WINESERVER" -k >/dev/null 2>&1 || true
  "$ZK_WINESERVER" -w >/dev/null 2>&1 || true
  if [ -n "$NGINX_PID" ]; then
    kill "$NGINX_PID" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$NGINX_PID" 2>/dev/null || break; sleep 0.1; done
  fi
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; wait "$XVFB_PID" 2>/dev/null || true; fi
}
trap cleanup EXIT

if [ -n "${DISPLAY:-}" ]; then
  say "display: $DISPLAY"
else
  for n in $(seq 90 119); do [ -e "/tmp/.X$n-lock" ] || break; done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  export DISPLAY=":$n"
  for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
  xdotool getdisplaygeometry >/dev/null 2>&1 || fail "Xvfb did not come up on $DISPLAY"
  say "display: no \$DISPLAY set, started Xvfb on $DISPLAY"
fi

say "two client builds in $RUN/builds: old ($OLD, installed) and new ($NEW)"
OLDB="$RUN/builds/$OLD"; NEWB="$RUN/builds/$NEW"
rm -rf "$RUN/builds"
mkdir -p "$OLDB/data/maps" "$NEWB/data/maps"
# The demo client stands in for the game: it records how it was started in client_run.txt.
cp "$BUILD/launcher/ZorvikDemoClient.exe" "$OLDB/Zorvik.exe"
cp "$BUILD/launcher/ZorvikDemoClient.exe" "$NEWB/Zorvik.exe"
printf '%s\r\n' "$OLD" > "$OLDB/versionConfig.dat"
printf '%s' "$NEW" > "$NEWB/versionConfig.dat"
printf 'data of %s\r\n' "$OLD" > "$OLDB/data/readme.txt"
printf 'data of %s\r\n' "$NEW" > "$NEWB/data/readme.txt"
head -c $((16 * 1048576)) /dev/urandom > "$NEWB/data/maps/snow.map"
# A large file both builds share: the launcher finds it in place and reads only the rest of the
# new build out of the full package (HTTP ranges).
head -c $((24 * 1048576)) /dev/urandom > "$OLDB/data/maps/base.map"
cp "$OLDB/data/maps/base.map" "$NEWB/data/maps/base.map"

say "laying out the installation in $INST"
rm -rf "$INST"
cp -r "$OLDB" "$INST"
cp "$BUILD/launcher/ZorvikLauncher.exe" "$BUILD/launcher/zk_net.dll" "$INST/"
printf 'old client settings\r\n' > "$INST/conf"
printf 'keys of the player\r\n' > "$INST/data/player.cfg"
say "  the old build (Zorvik.exe = demo client, versionConfig.dat = $OLD, data/readme.txt),"
say "  ZorvikLauncher.exe (publisher key built in), zk_net.dll, conf, and the player's data/player.cfg"
# The client's leftover folder under the user's temporary folder (Wine's %TEMP%), which a
# successful update removes too.
LEFTOVER=""
WINTEMP="$WINEPREFIX/drive_c/users/$(id -un)/Temp"
if [ -d "$WINTEMP" ]; then
  LEFTOVER="$WINTEMP/DEA604F6-ACB2-4777-9BF1-0D118C0B6976"
  mkdir -p "$LEFTOVER/cache/maps"
  printf 'x' > "$LEFTOVER/cache/maps/old.tmp"
  say "  leftover folder with nested files: $LEFTOVER"
fi

say "making the signed update with the publisher's tool (old build -> new build)"
rm -rf "$NGX"
mkdir -p "$(dirname "$MANIFEST")" "$NGX/tmp"
printf 'Zorvik %s\n新地图：雪山\n修复若干问题\n' "$NEW" > "$RUN/notes.txt"
"$TOOL" make --old "$OLDB" --new "$NEWB" --notes "$RUN/notes.txt" --key "$KEY" --level 1 \
  --base-url "https://localhost:$PORT/update/client/win" --archive "$ARCHIVE" \
  --out "$(dirname "$MANIFEST")" | sed 's/^/[demo]   /'
"$TOOL" verify --dir "$(dirname "$MANIFEST")" --public-key "$PUBKEY" --old "$OLDB" | sed 's/^/[demo]   /'

say "starting the update server: nginx over HTTPS on 127.0.0.1:$PORT (demo CA in $PKI)"
# The archive is sent at 4 MiB/s so that the update window stays up for a few seconds.
# Run as root, nginx's workers would be an unprivileged user that cannot enter a checkout under
# /root: they run as the invoking user.
USER_LINE=""
[ "$(id -u)" -ne 0 ] || USER_LINE="user root;"
cat > "$NGX/nginx.conf" <<CONF
$USER_LINE
worker_processes 1;
daemon on;
pid $NGX/nginx.pid;
error_log $NGX/error.log warn;
events { worker_connections 64; }
http {
  access_log $NGX/access.log;
  client_body_temp_path $NGX/tmp/body;
  proxy_temp_path $NGX/tmp/proxy;
  fastcgi_temp_path $NGX/tmp/fcgi;
  uwsgi_temp_path $NGX/tmp/uwsgi;
  scgi_temp_path $NGX/tmp/scgi;
  types { application/json json; application/x-7z-compressed 7z; }
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$PORT ssl;
    server_name localhost;
    ssl_certificate $PKI/server.chain.pem;
    ssl_certificate_key $PKI/server.key;
    ssl_protocols TLSv1.2 TLSv1.3;
    root $WWW;
    # Slow enough per connection that the window is seen while the package is read over several.
    location ~ \.7z\$ { limit_rate 1m; }
  }
}
CONF
nginx -c "$NGX/nginx.conf" -p "$NGX" -e "$NGX/error.log"
NGINX_PID=$(cat "$NGX/nginx.pid")
for _ in $(seq 50); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1',$PORT),1)" 2>/dev/null && break
  sleep 0.1
done
python3 -c "import socket; socket.create_connection(('127.0.0.1',$PORT),1)" 2>/dev/null \
  || fail "nginx did not come up on 127.0.0.1:$PORT: $(tail -n 3 "$NGX/error.log" 2>/dev/null)"
EXPLAIN=explain
say "  serving update.json (LatestVersion $NEW), update.json.sig, $ARCHIVE (the full package),"
say "  Zorvik-$NEW.files.json (the file list) and the delta from $OLD"

RUN_NAME=""
# After a failure: what the launcher showed and said, and what the server answered.
explain() {
  local lines box shot
  lines=$(grep -o 'OutputDebugStringA "\[Zorvik\][^"]*"' "$RUN/$RUN_NAME.log" 2>/dev/null \
          | sed 's/^OutputDebugStringA "\(.*\)"$/\1/' || true)
  if [ -n "$RUN_NAME" ]; then
    say "what the launcher said (its diagnostics lines, $RUN/$RUN_NAME.log):"
    if [ -n "$lines" ]; then printf '%s\n' "$lines" | sed 's/^/[demo]     /'; else say "    (none)"; fi
    box=$(xdotool search --onlyvisible --class '^zorviklauncher\.exe$' 2>/dev/null | head -1 || true)
    if [ -n "$box" ]; then
      shot="$RUN/failure.png"
      eval "$(xdotool getwindowgeometry --shell "$box")"
      import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$shot" 2>/dev/null || true
      if grep -q 'Get Update Url Config Success' <<<"$lines"; then
        say "what the launcher shows: a box (X window $box, picture: $shot)"
      else
        # Without that line the manifest counted as not fetched (unreachable, refused by the
        # server, not JSON, or its signature or trust checks failed): that is the error box.
        say "what the launcher shows: its error box \"Error\" / \"Get Data Failed!\" (X window $box, picture: $shot):"
        say "  the manifest counted as not fetched (no answer, an error status, or a refused signature)"
      fi
    elif kill -0 "$LAUNCHER_PID" 2>/dev/null; then
      say "what the launcher shows: no window, and it is still running"
    else
      say "what the launcher shows: nothing; it has ended"
    fi
  fi
  say "what the server answered (requests and status, $NGX/access.log):"
  if [ -s "$NGX/access.log" ]; then
    tail -n 8 "$NGX/access.log" | awk '{ print "[demo]     " $6, $7, $9, $10 " bytes" }' | tr -d '"'
  else
    say "    (no request reached it)"
  fi
  if [ -s "$NGX/error.log" ]; then
    say "its error log ($NGX/error.log):"
    tail -n 4 "$NGX/error.log" | sed 's/^/[demo]     /'
  fi
}

# Starts the launcher in the background; its debug lines (debugger output) go to Wine's seh
# channel in the log.
start_launcher() { # name
  RUN_NAME="$1"
  rm -f "$INST/client_run.txt"
  (cd "$INST" && exec timeout 300 env WINEDEBUG=warn+seh "$ZK_WINE" "$INST/ZorvikLauncher.exe" \
     </dev/null >"$RUN/$1.out" 2>"$RUN/$1.log") &
  LAUNCHER_PID=$!
}
finish_launcher() { # name
  local rc=0
  wait "$LAUNCHER_PID" || rc=$?
  LAUNCHER_PID=""
  [ "$rc" = 0 ] || fail "the launcher ended with $rc (log: $RUN/$1.log)"
  LINES=$(grep -o 'OutputDebugStringA "\[Zorvik\][^"]*"' "$RUN/$1.log" | sed 's/^OutputDebugStringA "\(.*\)"$/\1/' || true)
  say "  the launcher ended with 0; its debug lines:"
  if [ -n "$LINES" ]; then printf '%s\n' "$LINES" | sed 's/^/[demo]     /'; else say "    (none)"; fi
}
client_started() { # seconds to wait
  for _ in $(seq $(( $1 * 10 ))); do
    [ -f "$INST/client_run.txt" ] && return 0
    sleep 0.1
  done
  return 1
}
state() {
  say "  installed version: $(tr -d '\r\n' < "$INST/versionConfig.dat")"
  say "  data/readme.txt:   $(tr -d '\r\n' < "$INST/data/readme.txt")"
  if [ -e "$INST/conf" ]; then say "  conf:              present"; else say "  conf:              removed"; fi
  say "  trust record:      $(sed -n 's/^sequence /highest accepted sequence /p' "$INST/zk_update.trust" 2>/dev/null || true)"
  if [ -n "$LEFTOVER" ]; then
    if [ -e "$LEFTOVER" ]; then say "  leftover folder:   present"; else say "  leftover folder:   removed"; fi
  fi
}

say ""
say "run 1: the server offers $NEW, the installation has $OLD"
start_launcher update
WID=""
update_window() { xdotool search --onlyvisible --name '^Quellar Upgrade Version$' 2>/dev/null | head -1 || true; }
for _ in $(seq 600); do
  WID=$(update_window)
  [ -n "$WID" ] && break
  kill -0 "$LAUNCHER_PID" 2>/dev/null || break
  # Another window of the launcher (a box): no use waiting out the minute, once it has had a
  # second to become the update window after all.
  if [ -n "$(xdotool search --onlyvisible --class '^zorviklauncher\.exe$' 2>/dev/null | head -1 || true)" ]; then
    sleep 1
    WID=$(update_window)
    break
  fi
  sleep 0.1
done
[ -n "$WID" ] || fail "the update window did not appear (log: $RUN/update.log)"
say "  the update window is up (X window $WID); the download runs"
sleep 2.5  # the speed and the time left show from the second second on
geometry=$(xdotool getwindowgeometry --shell "$WID" 2>/dev/null) \
  || fail "the update window closed before its screenshot (log: $RUN/update.log)"
eval "$geometry"
SHOT="$RUN/update-window.png"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$SHOT"
say "  screenshot of the update window during the download: $SHOT"
finish_launcher update
client_started 30 || fail "the client was not started after the update"
grep -qx '\[Zorvik\] bNeedUpdate Start' <<<"$LINES" || fail "the launcher did not take the update path"
[ "$(tr -d '\r\n' < "$INST/versionConfig.dat")" = "$NEW" ] || fail "the installed version is not $NEW"
[ -e "$INST/conf" ] && fail "conf was not removed"
[ -e "$INST/zk_update.archive" ] && fail "the archive was left in the installation"
diff -r -q -x ZorvikLauncher.exe -x zk_net.dll -x client_run.txt -x player.cfg -x zk_update.trust -x zk_update.index -x zk_update.manifest -x zk_update.manifest.sig -x zk_update.list "$NEWB" "$INST" >/dev/null \
  || fail "the installation differs from the new build"
[ "$(tr -d '\r\n' < "$INST/data/player.cfg")" = "keys of the player" ] || fail "the player's own file was lost"
[ -n "$LEFTOVER" ] && [ -e "$LEFTOVER" ] && fail "the leftover folder was not removed"
say "  result: signature checked, update installed (the installation matches the new build,"
say "  the player's data/player.cfg kept), leftovers removed, then the client was started:"
sed 's/^/[demo]     /' "$INST/client_run.txt"
state

say ""
say "run 2: the same server again, the installation now has $NEW"
start_launcher up-to-date
finish_launcher up-to-date
grep -qx '\[Zorvik\] Exec Zorvik.exe' <<<"$LINES" || fail "the launcher did not start the client"
grep -qx '\[Zorvik\] bNeedUpdate Start' <<<"$LINES" && fail "the launcher took the update path again"
client_started 30 || fail "the client did not start"
say "  result: up to date, no window; the client was started at once"
state

say ""
say "done. Installation: $INST; screenshot: $SHOT; logs: $RUN/*.log"
