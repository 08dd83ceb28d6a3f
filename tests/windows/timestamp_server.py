"""A loopback RFC 3161 time-stamp authority for the signing test: each request is answered by
`openssl ts -reply` with the configuration given. Prints the port once it listens.
    timestamp_server.py <openssl ts configuration>"""
import http.server
import os
import subprocess
import sys
import tempfile

config = sys.argv[1]


class Authority(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "query"), "wb") as f:
                f.write(query)
            done = subprocess.run(["openssl", "ts", "-reply", "-config", config, "-queryfile",
                                   os.path.join(work, "query"), "-out", os.path.join(work, "reply")],
                                  capture_output=True, cwd=os.path.dirname(config))
            if done.returncode != 0:
                self.send_error(500)
                return
            with open(os.path.join(work, "reply"), "rb") as f:
                reply = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Authority)
print(server.server_address[1], flush=True)
server.serve_forever()
