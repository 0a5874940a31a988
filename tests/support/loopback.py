"""Loopback peers that record what reached them. They only ever listen on 127.0.0.1."""

import http.server
import socket
import threading

from harness import listen_error, loopback_server


class ConnectionCounter:
    """Accepts TCP connections on a port and counts them, without reading or answering."""

    def __init__(self, port):
        self.port = port
        self.count = 0
        self._sock = socket.socket()
        self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            self._sock.bind(("127.0.0.1", port))
        except OSError as error:
            self._sock.close()
            raise listen_error(port, error) from None
        self._sock.listen(16)
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while True:
            try:
                conn, _ = self._sock.accept()
            except OSError:
                return
            self.count += 1
            conn.close()

    def close(self):
        try:
            self._sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._sock.close()
        self._thread.join(5)


class RequestRecorder:
    """A tiny HTTP server that records the path of every request and answers a small page."""

    def __init__(self, port):
        self.requests = []
        recorder = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                recorder.requests.append(self.path)
                body = b"<!doctype html><title>elsewhere</title>elsewhere"
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self._server = loopback_server(port, Handler)
        threading.Thread(target=self._server.serve_forever, daemon=True).start()

    def close(self):
        self._server.shutdown()
        self._server.server_close()


class JammedPort:
    """A port on 127.0.0.1 that takes no connection: its listener's accept queue is held full by
    one connection of its own, so the kernel drops every further attempt and the connecting side
    waits until it gives up. An attempt under way shows as a socket in state SYN-SENT towards the
    port, which connecting() counts."""

    def __init__(self, port):
        self.port = port
        self._listener = socket.socket()
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            self._listener.bind(("127.0.0.1", port))
        except OSError as error:
            self._listener.close()
            raise listen_error(port, error) from None
        self._listener.listen(0)  # room for one connection, which the filler takes
        self._filler = socket.create_connection(("127.0.0.1", port), timeout=5)

    def connecting(self):
        """How many connections towards the port wait for an answer now."""
        suffix = ":%04X" % self.port
        count = 0
        with open("/proc/net/tcp") as table:
            next(table)
            for line in table:
                fields = line.split()
                if fields[2] == "0100007F" + suffix and fields[3] == "02":  # SYN-SENT
                    count += 1
        return count

    def close(self):
        self._filler.close()
        self._listener.close()
