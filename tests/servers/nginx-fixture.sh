#!/usr/bin/env bash
# nginx over HTTPS on 127.0.0.1 for the tests: own config, own port, no system service.
#   nginx-fixture.sh start WORKDIR PKI [PORT]  -> serves WORKDIR/www, writes WORKDIR/port
#   nginx-fixture.sh stop WORKDIR
set -euo pipefail
cmd="$1"; work="$2"
stop() {
  if [ -f "$work/nginx.pid" ]; then
    kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
    for _ in $(seq 50); do [ -f "$work/nginx.pid" ] || break; sleep 0.1; done
    rm -f "$work/nginx.pid"
  fi
}
if [ "$cmd" = stop ]; then stop; exit 0; fi
pki="$3"; port="${4:-0}"
stop
mkdir -p "$work/www" "$work/tmp"
if [ "$port" = 0 ]; then
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
fi
# Started by root, nginx would run its workers as an unprivileged user that cannot enter a
# checkout under /root (mode 700): they run as the invoking user, who can read what it serves.
user_line=""
[ "$(id -u)" -ne 0 ] || user_line="user root;"
cat > "$work/nginx.conf" <<CONF
$user_line
worker_processes 1;
daemon on;
pid $work/nginx.pid;
error_log $work/error.log warn;
events { worker_connections 256; }
http {
  # The combined format, then the Range asked for and the connection's number (keep-alive).
  log_format zk '\$remote_addr - \$remote_user [\$time_local] "\$request" \$status \$body_bytes_sent '
                '"\$http_referer" "\$http_user_agent" range="\$http_range" conn=\$connection';
  access_log $work/access.log zk;
  client_body_temp_path $work/tmp/body;
  proxy_temp_path $work/tmp/proxy;
  fastcgi_temp_path $work/tmp/fcgi;
  uwsgi_temp_path $work/tmp/uwsgi;
  scgi_temp_path $work/tmp/scgi;
  types { application/json json; text/plain txt; application/x-7z-compressed 7z; application/zip zip; }
  default_type application/octet-stream;
  sendfile on;
  server {
    listen 127.0.0.1:$port ssl;
    server_name localhost;
    ssl_certificate $pki/server.chain.pem;
    ssl_certificate_key $pki/server.key;
    ssl_protocols TLSv1.2 TLSv1.3;
    root $work/www;
    # gzip/ serves its files compressed, chunked/ streams without a length.
    location /gzip/ { gzip on; gzip_types *; gzip_min_length 0; gzip_proxied any; }
    location /chunked/ { gzip on; gzip_types *; gzip_min_length 0; chunked_transfer_encoding on; }
    # slow/ serves the same files at a steady 8 MiB/s, so a window can be watched mid-download.
    location /slow/ { alias $work/www/; limit_rate 8m; }
    # noetag/ serves them with Last-Modified as their only validator.
    location /noetag/ { alias $work/www/; etag off; }
    # norange/ serves them whole whatever Range asks (as servers that ignore ranges do).
    location /norange/ { alias $work/www/; max_ranges 0; }
  }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" -e "$work/error.log"
echo "$port" > "$work/port"
for _ in $(seq 50); do
  python3 -c "import socket,sys; socket.create_connection(('127.0.0.1',$port),1)" 2>/dev/null && exit 0
  sleep 0.1
done
echo "nginx did not come up on $port" >&2; cat "$work/error.log" >&2; exit 1
