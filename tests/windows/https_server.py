#!/usr/bin/env python3
"""Serves a folder over HTTPS on 127.0.0.1 for the Windows tests: https_server.py DIR CERT KEY PORT.

Besides the folder's files: /trickle sends a few bytes at a time for as long as the client
reads, /stall sends the headers and three bytes and then nothing, and /proxy-auth answers 407.
"""
import functools
import http.server
import ssl
import sys
import time

folder, cert, key, port = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        # Wine's WinHTTP sends the absolute form through a proxy's tunnel; servers accept it.
        if self.path.startswith("https://"):
            self.path = "/" + self.path.split("/", 3)[3] if self.path.count("/") >= 3 else "/"
        if self.path == "/trickle":
            self.send_slowly(lambda: time.sleep(0.1) or b"0123456789abcdef")
        elif self.path == "/stall":
            self.send_slowly(lambda: time.sleep(600) or b"")
        elif self.path == "/proxy-auth":
            self.send_response(407)
            self.send_header("Proxy-Authenticate", 'Basic realm="tienda"')
            self.send_header("Content-Length", "0")
            self.end_headers()
        else:
            super().do_GET()

    def send_slowly(self, piece):
        self.send_response(200)
        self.send_header("Content-Length", str(64 * 1024 * 1024))
        self.end_headers()
        try:
            self.wfile.write(b"abc")
            self.wfile.flush()
            while True:
                self.wfile.write(piece())
                self.wfile.flush()
        except OSError:
            pass


handler = functools.partial(Quiet, directory=folder)
server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("ready", flush=True)
server.serve_forever()
