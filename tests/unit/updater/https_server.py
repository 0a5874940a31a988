"""Loopback HTTPS server for the updater tests.

usage: https_server.py ROOT CERT KEY LOG
Listens on 127.0.0.1 (a free port, printed on the first line of stdout) and answers GET:
  /status/NNN     status NNN with an empty body
  /nolength/NAME  the file ROOT/NAME without a Content-Length header
  /plus/NAME      the file ROOT/NAME with a Content-Length written with a leading "+"
  /NAME           the file ROOT/NAME (404 when missing)
Each request appends "path<TAB>Accept<TAB>User-Agent" to LOG.
"""
import os
import ssl
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

root, cert, key, log = sys.argv[1:5]


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(log, "a") as out:
            out.write("%s\t%s\t%s\n" % (self.path, self.headers.get("Accept", ""),
                                        self.headers.get("User-Agent", "")))
        path = self.path.split("?", 1)[0]
        if path.startswith("/status/"):
            self.send_response(int(path[len("/status/"):]))
            if not path.endswith("/204"):
                self.send_header("Content-Length", "0")
            self.end_headers()
            return
        mode = "plain"
        for prefix in ("/nolength/", "/plus/"):
            if path.startswith(prefix):
                mode, path = prefix.strip("/"), path[len(prefix) - 1:]
        file = os.path.realpath(os.path.join(root, path.lstrip("/")))
        if not file.startswith(os.path.realpath(root) + os.sep) or not os.path.isfile(file):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(file, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if mode == "plain":
            self.send_header("Content-Length", str(len(body)))
        elif mode == "plus":
            self.send_header("Content-Length", "+%d" % len(body))
        self.end_headers()
        self.wfile.write(body)


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
