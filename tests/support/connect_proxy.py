#!/usr/bin/env python3
"""A CONNECT proxy on 127.0.0.1 for the proxy tests: connect_proxy.py LOG PORT PORT_407.

Prints "ready PORT PORT_407" once both listen (a port given as 0 is chosen by the system).
On PORT it tunnels every CONNECT to the same port on 127.0.0.1, whatever host was named (so a
test can use a name that no proxy setting bypasses and still reach loopback only), and appends
"CONNECT host:port" to LOG. On PORT_407 it answers every request 407, asking for credentials, and notes "refused host:port".
"""
import socket
import sys
import threading

log_path, port, port_407 = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
log_lock = threading.Lock()


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return None
        data += chunk
    return data.split(b"\r\n", 1)[0].decode("latin-1")


def pipe(src, dst):
    try:
        while True:
            chunk = src.recv(65536)
            if not chunk:
                break
            dst.sendall(chunk)
    except OSError:
        pass
    finally:
        for s in (src, dst):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def tunnel(conn):
    with conn:
        line = read_head(conn)
        if not line:
            return
        method, target = (line.split(" ") + ["", ""])[:2]
        with log_lock, open(log_path, "a") as log:
            log.write(f"{method} {target}\n")
        if method != "CONNECT":
            conn.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        try:
            upstream = socket.create_connection(("127.0.0.1", int(target.rsplit(":", 1)[1])), timeout=10)
        except (OSError, ValueError):
            conn.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        upstream.settimeout(None)
        conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        back = threading.Thread(target=pipe, args=(upstream, conn), daemon=True)
        back.start()
        pipe(conn, upstream)
        back.join()
        upstream.close()


def refuse(conn):
    with conn:
        line = read_head(conn)
        if line:
            with log_lock, open(log_path, "a") as log:
                log.write(f"refused {line.split(' ')[1] if ' ' in line else line}\n")
            conn.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                         b"Proxy-Authenticate: Basic realm=\"tienda\"\r\nContent-Length: 0\r\n\r\n")


def serve(server, handler):
    while True:
        conn, _ = server.accept()
        threading.Thread(target=handler, args=(conn,), daemon=True).start()


tunnels = socket.create_server(("127.0.0.1", port))
refusals = socket.create_server(("127.0.0.1", port_407))
threading.Thread(target=serve, args=(refusals, refuse), daemon=True).start()
print("ready", tunnels.getsockname()[1], refusals.getsockname()[1], flush=True)
serve(tunnels, tunnel)
