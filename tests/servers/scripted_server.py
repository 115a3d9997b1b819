#!/usr/bin/env python3
"""Scriptable raw HTTP/HTTPS server for the network tests (standard library only).

  scripted_server.py start DIR PKI   -> daemon; listeners' ports in DIR/<name>.port
  scripted_server.py stop DIR

Listeners (all on 127.0.0.1, dynamic ports):
  plain       HTTP
  tls         HTTPS, TLS 1.2-1.3, EC certificate for localhost/127.0.0.1
  tls12       HTTPS, TLS 1.2 only (RSA certificate)
  tls11       HTTPS, TLS 1.1 only
  untrusted   HTTPS, certificate from a CA the client does not trust
  expired     HTTPS, expired certificate
  wronghost   HTTPS, certificate for another name
  blackhole   a full accept queue: connection attempts are never answered

The answer is chosen by the first path segment (see SCENARIOS); the second segment is a token
under which the request heads are recorded. /_head/TOKEN/N returns the N-th head received for
TOKEN byte for byte, /_conn/TOKEN/N the number of the connection it came on, and
/_hello/LISTENER the cipher suites and groups of the last ClientHello seen there.

/file/TOKEN/NAME serves a file from disk as a static file server would, as set for TOKEN by
/_file/TOKEN?path=...: Range and If-Range honoured, the connection cut at chosen byte offsets,
or ranges answered wrongly on purpose (see s_file_config). /disk/TOKEN/NAME serves files of a
folder set by /_disk/TOKEN?dir=..., some gzip-encoded (see s_disk_config).
"""
import gzip
import socket
import ssl
import struct
import sys
import threading
import time
import urllib.parse
import warnings

from server_base import blackhole, listen, main, reset, response_head, tls_context

warnings.simplefilter("ignore", DeprecationWarning)  # TLS 1.1 is wanted here

HEADS = {}      # token -> [(conn_id, head bytes)]
HELLOS = {}     # listener -> "suites=...;groups=..."
LOCK = threading.Lock()
CONN_IDS = iter(range(1, 1 << 30))


def parse_client_hello(data):
    """Cipher suites and supported groups of a TLS ClientHello record, as hex lists."""
    if len(data) < 5 or data[0] != 22:
        return None
    body = data[5:]
    if body[0] != 1:
        return None
    p = 4 + 2 + 32
    sid_len = body[p]
    p += 1 + sid_len
    (cs_len,) = struct.unpack(">H", body[p:p + 2])
    p += 2
    suites = [body[p + i:p + i + 2].hex() for i in range(0, cs_len, 2)]
    p += cs_len
    p += 1 + body[p]
    groups = []
    if p + 2 <= len(body):
        (ext_total,) = struct.unpack(">H", body[p:p + 2])
        p += 2
        end = p + ext_total
        while p + 4 <= end:
            etype, elen = struct.unpack(">HH", body[p:p + 4])
            ext = body[p + 4:p + 4 + elen]
            if etype == 10:
                (glen,) = struct.unpack(">H", ext[:2])
                groups = [ext[2 + i:4 + i].hex() for i in range(0, glen, 2)]
            p += 4 + elen
    return "suites=%s;groups=%s" % (",".join(suites), ",".join(groups))


def peek_hello(sock):
    sock.settimeout(5)
    data = b""
    for _ in range(50):
        data = sock.recv(16384, socket.MSG_PEEK)
        if len(data) >= 5:
            (rec_len,) = struct.unpack(">H", data[3:5])
            if len(data) >= 5 + rec_len:
                return parse_client_hello(data)
        if not data:
            return None
        time.sleep(0.02)
    return parse_client_hello(data)


def response(status, body=b"", headers=None, reason="X"):
    hs = list(headers or [])
    if not any(h.lower().startswith("content-length:") or h.lower().startswith("transfer-encoding:") for h in hs):
        hs.append("Content-Length: %d" % len(body))
    return response_head(status, hs, reason) + body


def chunked(body, size=7):
    out = b""
    for i in range(0, len(body), size):
        part = body[i:i + size]
        out += b"%x\r\n" % len(part) + part + b"\r\n"
    return out + b"0\r\n\r\n"


def pattern(n, seed=1):
    x = seed
    out = bytearray(n)
    for i in range(n):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out[i] = x >> 24
    return bytes(out)


class Conn:
    def __init__(self, sock, listener):
        self.sock = sock
        self.listener = listener
        self.buf = b""
        self.id = next(CONN_IDS)

    def read_head(self):
        while b"\r\n\r\n" not in self.buf:
            try:
                data = self.sock.recv(65536)
            except (OSError, ssl.SSLError):
                return None
            if not data:
                return None
            self.buf += data
            if len(self.buf) > 1 << 20:
                return None
        head, self.buf = self.buf.split(b"\r\n\r\n", 1)
        return head + b"\r\n\r\n"

    def send(self, data):
        self.sock.sendall(data)

    def close_clean(self):
        try:
            if isinstance(self.sock, ssl.SSLSocket):
                self.sock = self.sock.unwrap()
        except (OSError, ssl.SSLError):
            pass
        self.sock.close()


def handle(conn, head):
    """Returns True to keep the connection for another request."""
    line = head.split(b"\r\n", 1)[0].decode("latin-1")
    target = line.split(" ")[1] if line.count(" ") >= 2 else "/"
    url = urllib.parse.urlsplit(target)
    q = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True, encoding="latin-1"))
    segs = url.path.split("/")[1:]
    scen = segs[0] if segs else ""
    token = segs[1] if len(segs) > 1 else ""
    if not scen.startswith("_"):
        with LOCK:
            HEADS.setdefault(token, []).append((conn.id, head))
    fn = SCENARIOS.get(scen)
    if fn is None:
        conn.send(response(404, b"no such scenario"))
        return True
    if fn is s_file:
        return fn(conn, q, segs, head)
    return fn(conn, q, segs)


def s_record(conn, q, segs):
    kind, token, n = segs[0], segs[1], int(segs[2])
    with LOCK:
        items = HEADS.get(token, [])
        item = items[n] if n < len(items) else None
    if item is None:
        conn.send(response(404, b"none"))
    elif kind == "_head":
        conn.send(response(200, item[1], ["Content-Type: application/octet-stream"]))
    else:
        conn.send(response(200, str(item[0]).encode(), ["Content-Type: text/plain"]))
    return True


def s_hello(conn, q, segs):
    with LOCK:
        text = HELLOS.get(segs[1], "")
    conn.send(response(200, text.encode(), ["Content-Type: text/plain"]))
    return True


def s_echo(conn, q, segs):
    body = q.get("body", "ok").encode("latin-1")
    if "hex" in q:
        body = bytes.fromhex(q["hex"])
    hs = ["Content-Type: " + q["ct"]] if "ct" in q else []
    conn.send(response(200, body, hs))
    return True


def s_status(conn, q, segs):
    code = int(q.get("code", "200"))
    if code in (204, 304):
        conn.send(("HTTP/1.1 %d X\r\n\r\n" % code).encode())
    else:
        conn.send(response(code, q.get("body", "status body").encode()))
    return True


def s_redir(conn, q, segs):
    n = int(q.get("n", "0"))
    code = int(q.get("code", "302"))
    if n <= 0:
        conn.send(response(int(q.get("last", "200")), b"last" if "last" in q else b"done"))
        return True
    nq = dict(q)
    nq["n"] = str(n - 1)
    loc = "/%s/%s?%s" % (segs[0], segs[1], urllib.parse.urlencode(nq))
    hs = ["Location: " + loc]
    if q.get("close"):
        hs.append("Connection: close")
    conn.send(response(code, b"moved", hs))
    return not q.get("close")


def s_to(conn, q, segs):
    code = int(q.get("code", "302"))
    hs = ["Location: " + q["loc"]] if "loc" in q else []
    conn.send(response(code, b"redirect body", hs))
    return True


def s_rawstatus(conn, q, segs):
    conn.send(q["line"].encode("latin-1") + b"\r\nContent-Length: 2\r\n\r\nok")
    return True


def s_headers(conn, q, segs):
    n = int(q.get("n", "100"))
    hs = ["X-H%d: v" % i for i in range(n - 1)]
    hs.append("Content-Length: 2")
    if "junk" in q:
        hs += ["not a header line", "bad name: v"]
    conn.send(response(200, b"ok", hs))
    return True


def s_longline(conn, q, segs):
    total = int(q["len"])  # bytes of the header line including CR LF
    name = "X-Long: "
    value = "v" * (total - len(name) - 2)
    conn.send(response(200, b"ok", [name + value]))
    return True


def s_chunked(conn, q, segs):
    body = b"hello chunked world"
    hs = ["Transfer-Encoding: chunked"]
    if "cl" in q:
        hs.append("Content-Length: 3")
    data = chunked(body)
    if q.get("bad"):
        data = b"zz\r\nhello\r\n0\r\n\r\n"
    if q.get("cut"):
        data = data[:len(data) // 2]
    conn.send(response_head(200, hs) + data)
    if q.get("cut"):
        conn.close_clean()
        return False
    return True


def s_gzip(conn, q, segs):
    plain = b"hello gzip " * 50
    data = gzip.compress(plain)
    if q.get("corrupt"):
        data = data[:20] + bytes(b ^ 0x55 for b in data[20:40]) + data[40:]
    if q.get("trunc"):
        data = data[:len(data) - 10]
    conn.send(response(200, data, ["Content-Encoding: " + q.get("enc", "gzip"), "Content-Type: text/plain"]))
    return True


def s_short(conn, q, segs):
    size = int(q.get("size", "100"))
    sent = int(q.get("sent", str(size // 2)))
    body = pattern(size, 5)
    conn.send(("HTTP/1.1 200 X\r\nContent-Length: %d\r\n\r\n" % size).encode() + body[:sent])
    time.sleep(0.2)
    if q.get("rst"):  # reset instead of an orderly close
        reset(conn.sock)
        return False
    conn.close_clean()
    return False


def s_close(conn, q, segs):
    version = q.get("v", "1.1")
    conn.send(("HTTP/%s 200 X\r\n\r\n" % version).encode() + b"until close")
    if q.get("notify") == "0":  # TLS: the connection ends without close_notify
        time.sleep(0.1)
        conn.sock.close()
        return False
    conn.close_clean()
    return False


def s_stall(conn, q, segs):
    if q.get("after") == "head":
        conn.send(b"HTTP/1.1 200 X\r\nContent-Length: 100\r\n\r\n0123456789")
    time.sleep(float(q.get("secs", "75")))
    conn.close_clean()
    return False


def s_big(conn, q, segs):
    size = int(q.get("size", "20000"))
    hs = []
    if "cl" in q:
        hs.append("Content-Length: " + q["cl"])
        conn.send(response_head(200, hs) + pattern(size, 9))
        conn.close_clean()
        return False
    conn.send(response(200, pattern(size, 9)))
    return True


def s_ranged(conn, q, segs):
    """A resource of `size` pattern bytes (seed 3) as a server that may get ranges wrong:
    status, Content-Range (cr), ETag, Last-Modified (lm) and Content-Length (cl) as given; the
    body is the resource from `first` on, `extra` bytes longer, chunked or cut after `cut` bytes."""
    data = pattern(int(q.get("size", "1000")), 3)
    body = data[int(q.get("first", "0")):] + b"x" * int(q.get("extra", "0"))
    hs = []
    for key, name in (("cr", "Content-Range"), ("etag", "ETag"), ("lm", "Last-Modified")):
        if key in q:
            hs.append("%s: %s" % (name, q[key]))
    if q.get("chunked"):
        conn.send(response_head(int(q.get("status", "200")), hs + ["Transfer-Encoding: chunked"]) +
                  chunked(body, 4096))
        return True
    hs.append("Content-Length: " + q.get("cl", str(len(body))))
    head = response_head(int(q.get("status", "200")), hs)
    if "cut" in q:
        conn.send(head + body[:int(q["cut"])])
        time.sleep(0.2)
        conn.close_clean()
        return False
    conn.send(head + body)
    return True


FILES = {}  # token -> the file scenario's settings (s_file_config)


def s_file_config(conn, q, segs):
    """Sets how /file/TOKEN/... answers, replacing earlier settings of the token:
      path     the file to serve (read at every request, so it can be replaced between runs)
      etag     ETag value (quotes included) or absent; lm: Last-Modified value or absent
      cuts     comma-separated byte offsets of the file: each is used once, by the first answer
               that reaches it, which then stops there and resets the connection
      then     status for every request once all cuts are used (a server that went away)
      range    honour (default), ignore (always 200), 416 (to every Range request), shifted
               (a 206 starting one byte before the asked offset), anyetag (Range honoured
               whatever If-Range says), length (a 206 naming a complete length one byte
               longer), badcl (a 206 whose Content-Length is one byte more than its range),
               gzip (a 206 whose body is gzip-encoded)
      from     the range mode holds from this answer of the token on (counted from 0); the
               earlier ones honour ranges
      close    1: the connection is closed after every answer without a word; header: the
               same, announced with "Connection: close"
      chunked  1: no Content-Length (chunked transfer) on 200 answers
      rate     bytes per second (0: as fast as possible)
      busy     the first BUSY Range requests that do not start at byte 0 are answered 503 (a
               server that wants fewer connections)
      change   from this answer on (counted from 0) the token serves path2 with etag2 (the
               resource changed on the server)
    Range requests are "bytes=FIRST-" or "bytes=FIRST-LAST"."""
    token = segs[1]
    cfg = {"path": q["path"], "etag": q.get("etag"), "lm": q.get("lm"), "range": q.get("range", "honour"),
           "cuts": sorted(int(c) for c in q.get("cuts", "").split(",") if c), "then": int(q.get("then", "0")),
           "chunked": q.get("chunked") == "1", "rate": int(q.get("rate", "0")),
           "from": int(q.get("from", "0")), "close": q.get("close", ""), "served": 0,
           "busy": int(q.get("busy", "0")), "change": int(q.get("change", "-1")),
           "path2": q.get("path2"), "etag2": q.get("etag2")}
    with LOCK:
        FILES[token] = cfg
    conn.send(response(200, b"ok"))
    return True


def header_value(head, name):
    for line in head.split(b"\r\n")[1:]:
        k, _, v = line.partition(b":")
        if k.strip().lower() == name:
            return v.strip().decode("latin-1")
    return None


def send_paced(conn, data, rate):
    step = 16384 if rate else 65536
    started = time.monotonic()
    for at in range(0, len(data), step):
        conn.send(data[at:at + step])
        if rate:
            ahead = (at + step) / rate - (time.monotonic() - started)
            if ahead > 0:
                time.sleep(ahead)


def asked_range(value, size):
    """(first, last) of "bytes=FIRST-" or "bytes=FIRST-LAST" (last cut to the file), or None."""
    if not value or not value.startswith("bytes="):
        return None
    first, sep, last = value[6:].partition("-")
    if not sep or not first.isdigit() or (last and not last.isdigit()):
        return None
    return int(first), min(int(last), size - 1) if last else size - 1


def s_file(conn, q, segs, head=b""):
    with LOCK:
        cfg = FILES.get(segs[1])
        if cfg is not None and not cfg["cuts"] and cfg["then"]:
            conn.send(response(cfg["then"], b"gone"))
            return True
        if cfg is not None:
            answer = cfg["served"]
            cfg["served"] += 1
    if cfg is None:
        conn.send(response(404, b"no settings"))
        return True
    asked_text = header_value(head, b"range")
    if cfg["busy"] and asked_text and not asked_text.startswith("bytes=0-"):
        with LOCK:
            busy = cfg["busy"] > 0
            cfg["busy"] -= 1
        if busy:
            conn.send(response(503, b"busy", ["Retry-After: 1"]))
            return True
    changed = 0 <= cfg["change"] <= answer
    with open(cfg["path2"] if changed else cfg["path"], "rb") as f:
        data = f.read()
    etag = cfg["etag2"] if changed else cfg["etag"]
    hs = []
    if etag:
        hs.append("ETag: " + etag)
    if cfg["lm"]:
        hs.append("Last-Modified: " + cfg["lm"])
    if cfg["close"] == "header":
        hs.append("Connection: close")
    first, last = 0, len(data) - 1
    status = 200
    asked = asked_range(header_value(head, b"range"), len(data))
    if_range = header_value(head, b"if-range")
    mode = cfg["range"] if answer >= cfg["from"] else "honour"
    cl_extra = 0
    if asked and mode != "ignore":
        start = asked[0]
        current = if_range is None or if_range in (etag, cfg["lm"]) or mode == "anyetag"
        if mode == "416" or (current and start >= len(data)):
            conn.send(response(416, b"", hs + ["Content-Range: bytes */%d" % len(data)]))
            return after_answer(conn, cfg)
        if current:
            status = 206
            first = max(start - 1, 0) if mode == "shifted" else start
            last = asked[1]
            named = len(data) + 1 if mode == "length" else len(data)
            hs.append("Content-Range: bytes %d-%d/%d" % (first, last, named))
            cl_extra = 1 if mode == "badcl" else 0
    body = data[first:last + 1]
    if status == 206 and mode == "gzip":
        body = gzip.compress(body)
        hs.append("Content-Encoding: gzip")
        conn.send(response_head(206, hs + ["Content-Length: %d" % len(body)]) + body)
        return after_answer(conn, cfg)
    stop = None
    with LOCK:
        for c in cfg["cuts"]:
            if first <= c <= last:
                stop = c
                cfg["cuts"].remove(c)
                break
    if status == 200 and cfg["chunked"]:
        conn.send(response_head(200, hs + ["Transfer-Encoding: chunked"]))
        send_paced(conn, chunked(body if stop is None else body[:stop - first], 65536)[:None if stop is None else -5],
                   cfg["rate"])
    else:
        conn.send(response_head(status, hs + ["Content-Length: %d" % (len(body) + cl_extra)]))
        send_paced(conn, body if stop is None else body[:stop - first], cfg["rate"])
    if stop is None:
        return after_answer(conn, cfg)
    time.sleep(0.3)  # everything sent arrives; then the line drops
    reset(conn.sock)
    return False


def after_answer(conn, cfg):
    """Keeps the connection unless the settings close it after every answer."""
    if not cfg["close"]:
        return True
    conn.close_clean()
    return False


DISKS = {}  # token -> (folder, names served gzip-encoded) (s_disk_config)


def s_disk_config(conn, q, segs):
    """/_disk/TOKEN?dir=PATH&gzip=NAME,...: from then on /disk/TOKEN/NAME serves PATH/NAME as it
    is on disk at that request, gzip-encoded (Content-Encoding: gzip) for the names listed."""
    with LOCK:
        DISKS[segs[1]] = (q["dir"], set(n for n in q.get("gzip", "").split(",") if n))
    conn.send(response(200, b"ok"))
    return True


def s_disk(conn, q, segs):
    with LOCK:
        folder, gz = DISKS.get(segs[1], (None, set()))
    name = segs[2] if len(segs) > 2 else ""
    try:
        if folder is None or "/" in name or name in ("", ".", ".."):
            raise FileNotFoundError
        with open(folder + "/" + name, "rb") as f:
            data = f.read()
    except OSError:
        conn.send(response(404, b"not found"))
        return True
    hs = ["Content-Type: application/json"]
    if name in gz:
        data = gzip.compress(data, 6)
        hs.append("Content-Encoding: gzip")
    conn.send(response(200, data, hs))
    return True


SCENARIOS = {
    "_head": s_record, "_conn": s_record, "_hello": s_hello,
    "echo": s_echo, "status": s_status, "redir": s_redir, "to": s_to, "rawstatus": s_rawstatus,
    "headers": s_headers, "longline": s_longline, "chunked": s_chunked, "gzip": s_gzip,
    "short": s_short, "close": s_close, "stall": s_stall, "big": s_big, "ranged": s_ranged,
    "_file": s_file_config, "file": s_file, "_disk": s_disk_config, "disk": s_disk,
}


def serve_conn(raw, name, ctx):
    try:
        if ctx is not None:
            hello = peek_hello(raw)
            if hello:
                with LOCK:
                    HELLOS[name] = hello
            raw.settimeout(120)
            sock = ctx.wrap_socket(raw, server_side=True)
        else:
            raw.settimeout(120)
            sock = raw
        conn = Conn(sock, name)
        while True:
            head = conn.read_head()
            if head is None:
                break
            if not handle(conn, head):
                return
        conn.close_clean()
    except (OSError, ssl.SSLError, ValueError, KeyError, IndexError):
        try:
            raw.close()
        except OSError:
            pass


def open_listeners(pki):
    V = ssl.TLSVersion

    def serve_on(name, ctx):
        listen(name, lambda c: serve_conn(c, name, ctx))

    serve_on("plain", None)
    serve_on("tls", tls_context(pki, "server", V.TLSv1_2, V.TLSv1_3))
    serve_on("tls12", tls_context(pki, "server-rsa", V.TLSv1_2, V.TLSv1_2))
    try:
        serve_on("tls11", tls_context(pki, "server", V.TLSv1_1, V.TLSv1_1, "DEFAULT:@SECLEVEL=0"))
    except (ssl.SSLError, ValueError):
        serve_on("tls11", tls_context(pki, "server", V.TLSv1_2, V.TLSv1_2, "DEFAULT:@SECLEVEL=0"))
    serve_on("untrusted", tls_context(pki, "untrusted", V.TLSv1_2, V.TLSv1_3))
    serve_on("expired", tls_context(pki, "expired", V.TLSv1_2, V.TLSv1_3))
    serve_on("wronghost", tls_context(pki, "wronghost", V.TLSv1_2, V.TLSv1_3))
    blackhole()


if __name__ == "__main__":
    sys.exit(main("scripted server", open_listeners))
