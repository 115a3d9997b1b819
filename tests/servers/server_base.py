"""What the Python test servers share: listeners on 127.0.0.1 at dynamic ports, TLS contexts,
and the daemon that publishes the ports and stops on request (standard library only).

  <server>.py start DIR PKI   -> daemon; listeners' ports in DIR/<name>.port, then DIR/ready
  <server>.py serve DIR PKI   -> the same in the foreground
  <server>.py stop DIR

A server passes main() its label and a function that opens its listeners given the PKI folder.
"""
import os
import signal
import socket
import ssl
import struct
import sys
import threading
import time

PORTS = {}  # listener name -> port, published as DIR/<name>.port
KEEP = []   # sockets that only have to stay open for the server's lifetime


def reset(sock):
    """Closes with an RST instead of an orderly FIN."""
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    sock.close()


def response_head(status, headers, reason="X"):
    return ("HTTP/1.1 %d %s\r\n" % (status, reason) + "".join(h + "\r\n" for h in headers) + "\r\n").encode("latin-1")


def tls_context(pki, cert, minv, maxv=ssl.TLSVersion.MAXIMUM_SUPPORTED, ciphers=None):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(os.path.join(pki, cert + ".chain.pem"), os.path.join(pki, cert + ".key"))
    if ciphers:
        ctx.set_ciphers(ciphers)
    ctx.minimum_version = minv
    ctx.maximum_version = maxv
    return ctx


def listen(name, handler):
    """A listener that hands every accepted socket to handler on a thread of its own."""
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


def blackhole():
    """A full accept queue: further connection attempts are dropped without an answer."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(0)
    port = s.getsockname()[1]
    KEEP.append(s)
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


def serve(directory, pki, open_listeners):
    open_listeners(pki)
    for name, port in PORTS.items():
        with open(os.path.join(directory, name + ".port"), "w") as f:
            f.write(str(port))
    # Written last: the starter waits for it, so every port file is complete by then.
    with open(os.path.join(directory, "ready"), "w") as f:
        f.write("1")
    while True:
        time.sleep(3600)


def main(label, open_listeners):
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
    if cmd == "serve":
        serve(directory, pki, open_listeners)
        return 0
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
        serve(directory, pki, open_listeners)
        os._exit(0)
    for _ in range(100):
        if os.path.exists(os.path.join(directory, "ready")):
            return 0
        time.sleep(0.1)
    sys.stderr.write("%s did not come up\n" % label)
    return 1
