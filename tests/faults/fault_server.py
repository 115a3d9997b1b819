#!/usr/bin/env python3
"""Raw HTTP/HTTPS server that misbehaves on purpose, for the fault-injection tests.

  fault_server.py start DIR PKI   -> daemon; listeners' ports in DIR/<name>.port
  fault_server.py stop DIR

Listeners on 127.0.0.1, dynamic ports. Those named after a phase fail before any HTTP:
  tls, plain      answer by the first path segment (see SCENARIOS)
  refused         bound but not listening: every connection attempt is refused
  blackhole       full accept queue: connection attempts are never answered
  rst_accept      accepts and resets at once          fin_accept    accepts and closes at once
  rst_hello       reads the ClientHello, then resets   fin_hello     ... then closes
  silent_hello    reads the ClientHello, then says nothing for 90 s
  junk_hello      answers the ClientHello with a plain HTTP error instead of TLS
"""
import gzip
import os
import signal
import socket
import ssl
import struct
import sys
import threading
import time
import urllib.parse
import zlib

PORTS = {}
KEEP = []
BOMBS = {}
BOMB_LOCK = threading.Lock()


def reset(sock):
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    sock.close()


def response_head(status, headers, reason="X"):
    return ("HTTP/1.1 %d %s\r\n" % (status, reason) + "".join(h + "\r\n" for h in headers) + "\r\n").encode("latin-1")


def bomb(mb):
    """gzip member of mb MiB of zero bytes (cached: about 1 KiB per MiB)."""
    with BOMB_LOCK:
        if mb not in BOMBS:
            c = zlib.compressobj(9, zlib.DEFLATED, 16 + zlib.MAX_WBITS)
            block = bytes(1 << 20)
            parts = [c.compress(block) for _ in range(mb)]
            parts.append(c.flush())
            BOMBS[mb] = b"".join(parts)
        return BOMBS[mb]


def read_head(sock):
    buf = b""
    while b"\r\n\r\n" not in buf:
        data = sock.recv(65536)
        if not data:
            return None
        buf += data
        if len(buf) > 1 << 20:
            return None
    return buf.split(b"\r\n\r\n", 1)[0]


def send_slowly(sock, data, delay):
    for i in range(len(data)):
        sock.sendall(data[i:i + 1])
        time.sleep(delay)


def endless(sock, piece):
    try:
        while True:
            sock.sendall(piece)
    except (OSError, ssl.SSLError):
        pass


# Each scenario gets the socket, the query and the raw request line; it owns the socket.
def s_rst_head(sock, q, line):
    reset(sock)


def s_fin_head(sock, q, line):
    sock.close()


def s_silent_head(sock, q, line):
    time.sleep(float(q.get("secs", "75")))
    sock.close()


def s_half_head(sock, q, line):
    sock.sendall(b"HTTP/1.1 200 OK\r\nContent-Le")
    time.sleep(0.2)
    reset(sock) if q.get("rst") else sock.close()


def s_trickle_head(sock, q, line):
    send_slowly(sock, response_head(200, ["Content-Length: 2", "X-Slow: one byte per second"]) + b"ok", 1.0)
    sock.close()


def s_trickle_body(sock, q, line):
    body = q.get("body", "abcdef").encode()
    sock.sendall(response_head(200, ["Content-Length: %d" % len(body), "Content-Type: text/plain"]))
    send_slowly(sock, body, 1.0)
    time.sleep(0.5)
    sock.close()


def s_cut_body(sock, q, line):
    size = int(q.get("size", "100000"))
    sent = int(q.get("sent", "40000"))
    sock.sendall(response_head(200, ["Content-Length: %d" % size]) + (bytes(range(256)) * (sent // 256 + 1))[:sent])
    how = q.get("how", "fin")
    if how == "silent":
        time.sleep(float(q.get("secs", "75")))
    time.sleep(0.2)
    reset(sock) if how == "rst" else sock.close()


def s_endless_header(sock, q, line):
    sock.sendall(b"HTTP/1.1 200 OK\r\nX-Endless: ")
    endless(sock, b"a" * 65536)
    sock.close()


def s_endless_fields(sock, q, line):
    sock.sendall(b"HTTP/1.1 200 OK\r\n")
    try:
        i = 0
        while True:
            sock.sendall(b"".join(b"X-F%d: v\r\n" % (i + k) for k in range(100)))
            i += 100
    except (OSError, ssl.SSLError):
        pass
    sock.close()


def s_endless_lines(sock, q, line):
    # Lines that are not header fields are skipped, so only the wait for the head bounds them.
    sock.sendall(b"HTTP/1.1 200 OK\r\n")
    endless(sock, b"no colon on this line\r\n" * 1000)
    sock.close()


def s_endless_trailer(sock, q, line):
    # A complete chunked body whose trailer section never ends.
    sock.sendall(response_head(200, ["Transfer-Encoding: chunked"]) + b"5\r\nhello\r\n0\r\n")
    endless(sock, b"X-Trailer: v\r\n" * 1000)
    sock.close()


def s_endless_chunked(sock, q, line):
    sock.sendall(response_head(200, ["Transfer-Encoding: chunked", "Content-Type: application/octet-stream"]))
    data = bytes(range(256)) * 32
    endless(sock, b"%x\r\n" % len(data) + data + b"\r\n")
    sock.close()


def s_bomb(sock, q, line):
    data = bomb(int(q.get("mb", "64")))
    sock.sendall(response_head(200, ["Content-Encoding: gzip", "Content-Type: application/octet-stream",
                                     "Content-Length: %d" % len(data)]) + data)
    time.sleep(0.2)
    sock.close()


def s_bytes(sock, q, line):
    body = bytes.fromhex(q.get("hex", ""))
    hs = ["Content-Length: %d" % len(body)]
    if "ct" in q:
        hs.append("Content-Type: " + q["ct"])
    sock.sendall(response_head(200, hs) + body)
    sock.close()


def s_bad_text_head(sock, q, line):
    # Invalid UTF-8 in the reason phrase and in header values, including the ones that matter.
    body = b"body"
    sock.sendall(b"HTTP/1.1 200 \xff\xfe\xc3\x28\r\nContent-Type: text/\xff\xfe\r\nX-Bad: \xc0\xaf\r\n"
                 b"Content-Length: 4\r\n\r\n" + body)
    sock.close()


def s_bad_location(sock, q, line):
    sock.sendall(b"HTTP/1.1 302 Found\r\nLocation: /target/\xff\xfe\r\nContent-Length: 8\r\n\r\nredirect")
    sock.close()


def s_bad_length(sock, q, line):
    # A Content-Length that is not a number: the body runs until the close.
    sock.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1\xff2\r\n\r\nuntil close")
    sock.close()


def s_target(sock, q, line):
    sock.sendall(response_head(200, ["Content-Length: %d" % len(line), "Content-Type: application/octet-stream"]) + line)
    sock.close()


SCENARIOS = {
    "rst_head": s_rst_head, "fin_head": s_fin_head, "silent_head": s_silent_head, "half_head": s_half_head,
    "trickle_head": s_trickle_head, "trickle_body": s_trickle_body, "cut_body": s_cut_body,
    "endless_header": s_endless_header, "endless_fields": s_endless_fields,
    "endless_lines": s_endless_lines, "endless_trailer": s_endless_trailer,
    "endless_chunked": s_endless_chunked, "bomb": s_bomb, "bytes": s_bytes,
    "bad_text_head": s_bad_text_head, "bad_location": s_bad_location, "bad_length": s_bad_length,
    "target": s_target,
}


def serve_http(raw, ctx):
    sock = raw
    try:
        raw.settimeout(120)
        if ctx is not None:
            sock = ctx.wrap_socket(raw, server_side=True)
        head = read_head(sock)
        if head is None:
            sock.close()
            return
        line = head.split(b"\r\n", 1)[0]
        parts = line.split(b" ")
        target = parts[1].decode("latin-1") if len(parts) >= 3 else "/"
        url = urllib.parse.urlsplit(target)
        q = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True, encoding="latin-1"))
        scen = url.path.split("/")[1] if url.path.count("/") >= 1 else ""
        fn = SCENARIOS.get(scen)
        if fn is None:
            sock.sendall(response_head(404, ["Content-Length: 0"]))
            sock.close()
            return
        fn(sock, q, line)
    except (OSError, ssl.SSLError, ValueError):
        try:
            sock.close()
        except OSError:
            pass


def before_tls(raw, kind):
    try:
        raw.settimeout(120)
        if kind in ("rst_accept", "fin_accept"):
            reset(raw) if kind == "rst_accept" else raw.close()
            return
        hello = raw.recv(16384)
        if kind == "rst_hello":
            reset(raw)
        elif kind == "fin_hello":
            raw.close()
        elif kind == "silent_hello":
            time.sleep(90)
            raw.close()
        elif kind == "junk_hello" and hello:
            raw.sendall(response_head(400, ["Content-Length: 0"]))
            raw.close()
    except OSError:
        pass


def listen(name, handler):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(64)
    PORTS[name] = s.getsockname()[1]

    def loop():
        while True:
            c, _ = s.accept()
            threading.Thread(target=handler, args=(c,), daemon=True).start()

    threading.Thread(target=loop, daemon=True).start()


def run(directory, pki):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(os.path.join(pki, "server.chain.pem"), os.path.join(pki, "server.key"))
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    listen("tls", lambda c: serve_http(c, ctx))
    listen("plain", lambda c: serve_http(c, None))
    for kind in ("rst_accept", "fin_accept", "rst_hello", "fin_hello", "silent_hello", "junk_hello"):
        listen(kind, lambda c, k=kind: before_tls(c, k))
    # Bound, never listening: the kernel refuses every connection to this port.
    r = socket.socket()
    r.bind(("127.0.0.1", 0))
    PORTS["refused"] = r.getsockname()[1]
    KEEP.append(r)
    # A full accept queue: further connection attempts are dropped without an answer.
    b = socket.socket()
    b.bind(("127.0.0.1", 0))
    b.listen(0)
    port = b.getsockname()[1]
    KEEP.append(b)
    for _ in range(4):
        f = socket.socket()
        f.setblocking(False)
        try:
            f.connect(("127.0.0.1", port))
        except BlockingIOError:
            pass
        KEEP.append(f)
    time.sleep(0.3)
    PORTS["blackhole"] = port
    for name, port in PORTS.items():
        with open(os.path.join(directory, name + ".port"), "w") as f:
            f.write(str(port))
    with open(os.path.join(directory, "ready"), "w") as f:
        f.write("1")
    while True:
        time.sleep(3600)


def main():
    cmd, directory = sys.argv[1], sys.argv[2]
    pidfile = os.path.join(directory, "server.pid")
    if cmd == "stop":
        try:
            with open(pidfile) as f:
                os.kill(int(f.read()), signal.SIGTERM)
        except (OSError, ValueError):
            pass
        return 0
    pki = sys.argv[3]
    os.makedirs(directory, exist_ok=True)
    for name in os.listdir(directory):
        if name.endswith(".port") or name == "ready":
            os.remove(os.path.join(directory, name))
    pid = os.fork()
    if pid == 0:
        os.setsid()
        log = os.open(os.path.join(directory, "server.log"), os.O_WRONLY | os.O_CREAT | os.O_APPEND)
        null = os.open(os.devnull, os.O_RDONLY)
        os.dup2(null, 0)
        os.dup2(log, 1)
        os.dup2(log, 2)
        os.closerange(3, 1024)
        with open(pidfile, "w") as f:
            f.write(str(os.getpid()))
        run(directory, pki)
        os._exit(0)
    for _ in range(100):
        if os.path.exists(os.path.join(directory, "ready")):
            return 0
        time.sleep(0.1)
    sys.stderr.write("fault server did not come up\n")
    return 1


if __name__ == "__main__":
    sys.exit(main())
