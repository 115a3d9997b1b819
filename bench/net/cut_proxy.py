#!/usr/bin/env python3
"""TCP forwarder in front of a server, cutting chosen connections after a number of bytes.

  cut_proxy.py LISTEN_PORT_FILE TARGET_PORT [CUT ...]

Listens on 127.0.0.1 (dynamic port, written to LISTEN_PORT_FILE once ready) and forwards every
connection to 127.0.0.1:TARGET_PORT. The n-th CUT (bytes) applies to the n-th connection: after
that many bytes from the server it resets both sides, as a dropped line would. Connections
beyond the list pass through whole. Bytes travel through as they are (TLS is end to end).
Standard library only; stops on SIGTERM.
"""
import select
import socket
import struct
import sys
import threading

BUF = 1 << 18


def reset(sock):
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        sock.close()
    except OSError:
        pass


def serve(client, target_port, cut):
    """Both directions on one thread (select), so a cut closes sockets nobody is blocked on and
    the peers see the reset at once."""
    try:
        upstream = socket.create_connection(("127.0.0.1", target_port))
    except OSError:
        reset(client)
        return
    for s in (client, upstream):
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    buf = bytearray(BUF)
    view = memoryview(buf)
    down = 0  # bytes from the server so far
    peer = {client: upstream, upstream: client}
    try:
        while True:
            ready, _, _ = select.select([client, upstream], [], [])
            for src in ready:
                want = BUF
                if src is upstream and cut is not None:
                    want = min(BUF, cut - down)
                n = src.recv_into(view[:want])
                if n == 0:
                    raise EOFError
                peer[src].sendall(view[:n])
                if src is upstream:
                    down += n
                    if cut is not None and down >= cut:
                        reset(client)
                        reset(upstream)
                        return
    except (OSError, EOFError):
        pass
    for s in (client, upstream):
        s.close()


def main():
    port_file, target_port = sys.argv[1], int(sys.argv[2])
    cuts = [int(c) for c in sys.argv[3:]]
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    with open(port_file, "w") as f:
        f.write(str(listener.getsockname()[1]))
    n = 0
    while True:
        client, _ = listener.accept()
        cut = cuts[n] if n < len(cuts) else None
        n += 1
        threading.Thread(target=serve, args=(client, target_port, cut), daemon=True).start()


if __name__ == "__main__":
    main()
