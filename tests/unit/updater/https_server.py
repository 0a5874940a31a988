"""Loopback HTTPS server for the updater tests, honest or hostile as the path asks.

usage: https_server.py ROOT CERT KEY LOG
Listens on 127.0.0.1 with HTTPS and, on a second port, with plain HTTP (the two free ports,
printed on the first line of stdout), and answers GET on both:
  /status/NNN          status NNN with an empty body
  /nolength/NAME       the file ROOT/NAME without a Content-Length header
  /plus/NAME           the file ROOT/NAME with a Content-Length written with a leading "+"
  /redirect/LOCATION   302 to LOCATION (the rest of the path, with its query)
  /overlong/N/NAME     the file ROOT/NAME chunked, under a Content-Length of N
  /cut/NAME            announces the whole file ROOT/NAME, sends half of it and closes
  /silent/NAME         reads the request and answers nothing until the client goes away
  /NAME                the file ROOT/NAME (404 when missing)
Each request appends "path<TAB>Accept<TAB>User-Agent" to LOG.
"""
import os
import select
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

root, cert, key, log = sys.argv[1:5]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def empty(self, status, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if status != 204:
            self.send_header("Content-Length", "0")
        self.send_header("Connection", "close")
        self.end_headers()

    def do_GET(self):
        self.close_connection = True
        with open(log, "a") as out:
            out.write("%s\t%s\t%s\n" % (self.path, self.headers.get("Accept", ""),
                                        self.headers.get("User-Agent", "")))
        if self.path.startswith("/redirect/"):
            self.empty(302, [("Location", self.path[len("/redirect/"):])])
            return
        path = self.path.split("?", 1)[0]
        if path.startswith("/status/"):
            self.empty(int(path[len("/status/"):]))
            return
        if path.startswith("/silent/"):
            # Holds the connection open without a byte until the client closes it.
            while select.select([self.connection], [], [], 30)[0] == []:
                pass
            return
        mode, announced = "plain", None
        for prefix in ("/nolength/", "/plus/", "/cut/"):
            if path.startswith(prefix):
                mode, path = prefix.strip("/"), path[len(prefix) - 1:]
        if path.startswith("/overlong/"):
            count, rest = path[len("/overlong/"):].split("/", 1)
            mode, announced, path = "overlong", int(count), "/" + rest
        file = os.path.realpath(os.path.join(root, path.lstrip("/")))
        if not file.startswith(os.path.realpath(root) + os.sep) or not os.path.isfile(file):
            self.empty(404)
            return
        with open(file, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Connection", "close")
        if mode in ("plain", "cut"):
            self.send_header("Content-Length", str(len(body)))
        elif mode == "plus":
            self.send_header("Content-Length", "+%d" % len(body))
        elif mode == "overlong":
            self.send_header("Content-Length", str(announced))
            self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        if mode == "cut":
            self.wfile.write(body[:len(body) // 2])
        elif mode == "overlong":
            for at in range(0, len(body), 4096):
                piece = body[at:at + 4096]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
        else:
            self.wfile.write(body)


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that gives up (a time-out, a refused redirect) is expected here


server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
plain = Server(("127.0.0.1", 0), Handler)
threading.Thread(target=plain.serve_forever, daemon=True).start()
print(server.server_address[1], plain.server_address[1], flush=True)
server.serve_forever()
