# shellcheck shell=bash
# Sourced by the benchmarks over an emulated wide-area link: two network namespaces of our own
# ($srv and $cli), each with a tap device on a vde_switch, the two switches joined through
# wirefilter ($delay ms each way, $loss % loss each way), and a server certificate for the server
# side's address from the test CA. The caller sets root, pki, delay and loss; wan_cleanup ends
# what wan_up started (call it from the caller's EXIT trap).
: "${root:?}" "${pki:?}" "${delay:?}" "${loss:?}"
tag="zkw$$"
srv="$tag-s"; cli="$tag-c"
srv_ip=10.199.34.1; cli_ip=10.199.34.2; port=8443
work="$(mktemp -d "${TMPDIR:-/tmp}/zk-wan.XXXXXX")"
chmod 755 "$work"
wan_pids=()

wan_cleanup() {
  local p f
  for p in "${wan_pids[@]}"; do kill -- "-$p" 2>/dev/null || kill "$p" 2>/dev/null || true; done
  for f in nginx.pid nginx-local.pid s.pid c.pid xvfb.pid; do
    if [ -f "$work/$f" ]; then kill "$(cat "$work/$f")" 2>/dev/null || true; fi
  done
  ip netns exec "$cli" env WINEPREFIX="$WINEPREFIX" "$ZK_WINESERVER" -k 2>/dev/null || true
  ip netns del "$srv" 2>/dev/null || true
  ip netns del "$cli" 2>/dev/null || true
  rm -rf "$work"
}

wan_up() {
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=$srv_ip" \
    -keyout "$work/srv.key" -out "$work/srv.csr" 2>/dev/null
  printf 'subjectAltName=IP:%s\n' "$srv_ip" > "$work/ext.cnf"
  openssl x509 -req -in "$work/srv.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" -CAcreateserial \
    -CAserial "$work/ca.srl" -days 2 -extfile "$work/ext.cnf" -out "$work/srv.pem" 2>/dev/null
  cat "$work/srv.pem" "$pki/ca.pem" > "$work/srv.chain.pem"

  ip netns add "$srv"; ip netns add "$cli"
  local ns
  for ns in "$srv" "$cli"; do ip netns exec "$ns" ip link set lo up; done
  ip netns exec "$srv" vde_switch --daemon --tap tap0 --sock "$work/s.sw" --pidfile "$work/s.pid" </dev/null >/dev/null 2>&1
  ip netns exec "$cli" vde_switch --daemon --tap tap0 --sock "$work/c.sw" --pidfile "$work/c.pid" </dev/null >/dev/null 2>&1
  sleep 0.5
  ip netns exec "$srv" ip addr add "$srv_ip/24" dev tap0; ip netns exec "$srv" ip link set tap0 up
  ip netns exec "$cli" ip addr add "$cli_ip/24" dev tap0; ip netns exec "$cli" ip link set tap0 up
  # wirefilter quits when its console input ends: sleep keeps it open. A group of its own, so
  # that both go together.
  setsid sh -c "sleep infinity | wirefilter -v '$work/s.sw:$work/c.sw' -d '$delay' -l '$loss'" \
    </dev/null >"$work/wf.log" 2>&1 &
  wan_pids+=($!)
  sleep 1
}

# nginx on the server side, serving $work/www over HTTPS at $srv_ip:$port; each request's end
# end time and duration go to $work/logs/access.log ("msec status bytes uri seconds").
wan_nginx() {
  mkdir -p "$work/www" "$work/logs"
  cat > "$work/nginx.conf" <<EOF
worker_processes 2;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 256; }
http {
  log_format ends '\$msec \$status \$bytes_sent \$uri \$request_time';
  access_log $work/logs/access.log ends;
  sendfile on;
  server {
    listen $srv_ip:$port ssl;
    ssl_certificate $work/srv.chain.pem;
    ssl_certificate_key $work/srv.key;
    root $work/www;
  }
}
EOF
  ip netns exec "$srv" nginx -c "$work/nginx.conf" -p "$work" </dev/null >/dev/null 2>&1
  sleep 0.5
}

# Wine's sockets belong to its server: it runs in the client's namespace.
wan_wine() {
  ip netns exec "$cli" bash "$root/scripts/wine-prefix.sh" </dev/null >/dev/null 2>&1
}
