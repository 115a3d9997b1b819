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
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse
import zlib

# The listeners and the daemon are shared with the scripted server next door.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "servers"))
from server_base import KEEP, PORTS, blackhole, listen, main, reset, response_head, tls_context

BOMBS = {}
BOMB_LOCK = threading.Lock()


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
    send_slowly(sock, body, float(q.get("delay", "1")))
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


def open_listeners(pki):
    ctx = tls_context(pki, "server", ssl.TLSVersion.TLSv1_2)
    listen("tls", lambda c: serve_http(c, ctx))
    listen("plain", lambda c: serve_http(c, None))
    for kind in ("rst_accept", "fin_accept", "rst_hello", "fin_hello", "silent_hello", "junk_hello"):
        listen(kind, lambda c, k=kind: before_tls(c, k))
    # Bound, never listening: the kernel refuses every connection to this port.
    r = socket.socket()
    r.bind(("127.0.0.1", 0))
    PORTS["refused"] = r.getsockname()[1]
    KEEP.append(r)
    blackhole()


if __name__ == "__main__":
    sys.exit(main("fault server", open_listeners))
