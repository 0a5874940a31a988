"""The road to the hosted workbench over a simulated wide-area link, the program beside the bare
reference, launched alternately in one run.

The workbench is served over HTTPS on 127.0.0.1 by this driver, with a certificate of a test CA
made for the run. Only the launches trust it: the driver runs in a private mount namespace where
the system's CA bundle (/etc/ssl/certs/ca-certificates.crt, which WebKit's TLS reads) is the
machine's bundle plus that CA, bind-mounted for this run alone. The region's port is a proxy in
front of that server that delays everything by half of --rtt in each direction; it cannot hold a
TCP handshake (the kernel completes it at once on loopback), so it holds a connection's first
bytes towards the server until one whole round trip after the connection was accepted, as a client
that had to wait for the handshake would have sent them. A connection that carries no data (the
program's probe) is therefore not delayed at all: on a real link the probe costs one more round
trip where it is not overlapped.

Per launch: exec -> the workbench's first byte (the proxy's delivery of the first byte of the
HTTP response) and exec -> the workbench's load finished (the "load finished" timeline mark that
both write on standard error). The program is quillet-desktop-wan, built with its region at
https://127.0.0.1:<port>; the references are bench_startup_reference with WebKit's sandbox on,
navigating to the same address on load-finished of a trivial page ("bare") or of the local page.

  python3 run_wan.py --app PROG --reference REF [--port 47837] [--rtt 100] [--runs 7] [--diagnose]
"""

import argparse
import asyncio
import os
import shutil
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "startup"))
from run_startup import (Desktop, once_more_on_failure, print_timeline, read_marks,  # noqa: E402
                         stop)

SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
NAMESPACE_MARK = "QUILLET_WAN_PRIVATE_MOUNTS"

# The workbench's document: about 24 KB, no subresources, so that its load ends with its own bytes.
WORKBENCH = ("<!DOCTYPE html><html><head><meta charset=\"UTF-8\"><title>QUILLET workbench</title>"
             "</head><body><main>" +
             "".join("<p>Line %d of the workbench's first document.</p>\n" % i
                     for i in range(500)) +
             "</main></body></html>").encode()


def make_certificates(folder):
    """A test CA and a server certificate for IP 127.0.0.1 signed by it; returns the paths."""
    ca_key, ca_pem = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr, pem = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(folder, "server.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                "extendedKeyUsage=serverAuth\n")
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "check": True}
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:P-256", "-nodes", "-keyout", ca_key, "-out", ca_pem,
                    "-days", "1", "-subj", "/CN=QUILLET benchmark CA",
                    "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign"], **quiet)
    subprocess.run(["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                    "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1"], **quiet)
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key,
                    "-CAcreateserial", "-out", pem, "-days", "1", "-extfile", ext], **quiet)
    return ca_pem, pem, key


def trust_for_this_run(folder, ca_pem):
    """Bind-mounts the system bundle plus the test CA over the system bundle (private mounts)."""
    bundle = os.path.join(folder, "bundle.pem")
    with open(bundle, "wb") as out:
        for path in (SYSTEM_BUNDLE, ca_pem):
            with open(path, "rb") as f:
                out.write(f.read().rstrip(b"\n") + b"\n")
    subprocess.run(["mount", "--bind", bundle, SYSTEM_BUNDLE], check=True)


class Link:
    """The HTTPS workbench server and the delaying proxy, on an event loop of their own.

    Times are time.perf_counter() (CLOCK_MONOTONIC, the clock of the timeline marks)."""

    def __init__(self, port, rtt_ms, cert, key):
        self.port = port
        self.half = rtt_ms / 2000.0
        self.rtt = rtt_ms / 1000.0
        self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.tls.load_cert_chain(cert, key)
        self.loop = asyncio.new_event_loop()
        self.ready = threading.Event()
        self.responses = {}  # server-side peer port -> time the response was written
        self.deliveries = {}  # upstream local port -> [(read from the server, delivered)]
        self.accepts = []
        threading.Thread(target=self._run, daemon=True).start()
        self.ready.wait(10)

    def reset(self):
        self.responses.clear()
        self.deliveries.clear()
        self.accepts.clear()

    def first_byte(self):
        """When the first byte of the first HTTP response reached the client, or None."""
        best = None
        for port, written in self.responses.items():
            for read, delivered in self.deliveries.get(port, []):
                if read >= written:
                    best = delivered if best is None else min(best, delivered)
                    break
        return best

    def _run(self):
        asyncio.set_event_loop(self.loop)
        self.loop.run_until_complete(self._start())
        self.ready.set()
        self.loop.run_forever()

    async def _start(self):
        self.server = await asyncio.start_server(self._serve, "127.0.0.1", 0, ssl=self.tls)
        self.server_port = self.server.sockets[0].getsockname()[1]
        self.proxy = await asyncio.start_server(self._relay, "127.0.0.1", self.port)

    async def _serve(self, reader, writer):
        peer = writer.get_extra_info("peername")[1]
        try:
            while True:
                head = await reader.readuntil(b"\r\n\r\n")
                if not head:
                    return
                path = head.split(b" ", 2)[1] if b" " in head else b"/"
                if path == b"/":
                    body, status = WORKBENCH, b"200 OK"
                else:
                    body, status = b"", b"404 Not Found"
                self.responses.setdefault(peer, time.perf_counter())
                writer.write(b"HTTP/1.1 " + status + b"\r\nContent-Type: text/html; charset=utf-8"
                             b"\r\nCache-Control: no-store\r\nContent-Length: " +
                             str(len(body)).encode() + b"\r\n\r\n" + body)
                await writer.drain()
        except (asyncio.IncompleteReadError, ConnectionError, ssl.SSLError, OSError):
            pass
        finally:
            writer.close()

    async def _relay(self, client_reader, client_writer):
        accepted = time.perf_counter()
        self.accepts.append(accepted)
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1",
                                                                         self.server_port)
        except OSError:
            client_writer.close()
            return
        local = server_writer.get_extra_info("sockname")[1]
        log = self.deliveries.setdefault(local, [])
        # Towards the server: not before the handshake's round trip, then half a round trip late.
        up = self._pipe(client_reader, server_writer, lambda t: max(t + self.half,
                                                                    accepted + self.rtt + self.half))
        down = self._pipe(server_reader, client_writer, lambda t: t + self.half, log)
        await asyncio.gather(up, down, return_exceptions=True)

    async def _pipe(self, reader, writer, due_at, log=None):
        queue = asyncio.Queue()

        async def deliver():
            while True:
                item = await queue.get()
                if item is None:
                    break
                read, due, data = item
                delay = due - time.perf_counter()
                if delay > 0:
                    await asyncio.sleep(delay)
                try:
                    writer.write(data)
                    await writer.drain()
                except (ConnectionError, OSError):
                    break
                if log is not None:
                    log.append((read, time.perf_counter()))
            try:
                if writer.can_write_eof():
                    writer.write_eof()
            except (ConnectionError, OSError):
                pass

        sender = asyncio.ensure_future(deliver())
        try:
            while True:
                data = await reader.read(65536)
                now = time.perf_counter()
                if not data:
                    break
                queue.put_nowait((now, due_at(now), data))
        except (ConnectionError, OSError):
            pass
        queue.put_nowait(None)
        await sender

    def close(self):
        async def shut():
            self.proxy.close()
            self.server.close()
        asyncio.run_coroutine_threadsafe(shut(), self.loop).result(5)
        self.loop.call_soon_threadsafe(self.loop.stop)


def launch(argv, link, url, diagnose):
    """exec -> first byte and exec -> load finished of url, in ms."""
    desk = Desktop()
    link.reset()
    log = tempfile.NamedTemporaryFile(prefix="quillet-wan-", suffix=".log", delete=False)
    proc = None
    try:
        t0 = time.perf_counter()
        proc = subprocess.Popen(argv, env=desk.env, stdout=subprocess.DEVNULL, stderr=log)
        finished = None
        deadline = time.monotonic() + 30
        while finished is None:
            if time.monotonic() > deadline:
                raise RuntimeError("%s did not finish loading %s within 30 s" % (argv[0], url))
            time.sleep(0.05)
            log.flush()
            for when, _, text in read_marks(log.name, t0):
                if text.startswith("load finished https://"):
                    finished = when
                    break
        first = link.first_byte()
        result = {"first_byte_ms": (first - t0) * 1000.0 if first else float("nan"),
                  "finished_ms": finished}
        if diagnose:
            stop(proc)
            marks = read_marks(log.name, t0)
            marks += [((a - t0) * 1000.0, 0, "link: connection accepted") for a in link.accepts]
            if first:
                marks.append(((first - t0) * 1000.0, 0, "link: first byte of the workbench"))
            result["marks"] = sorted(marks)
        return result
    finally:
        stop(proc)
        desk.close()
        log.close()
        os.unlink(log.name)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--reference", required=True)
    ap.add_argument("--port", type=int, default=47837)
    ap.add_argument("--rtt", type=float, default=100.0, help="round trip of the link, ms")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--diagnose", action="store_true")
    args = ap.parse_args()

    if os.environ.get(NAMESPACE_MARK) != "1":
        # Private mounts, so that the test CA is trusted by this run's launches alone.
        env = dict(os.environ, **{NAMESPACE_MARK: "1"})
        argv = ["unshare", "--mount", "--propagation", "private", sys.executable] + sys.argv
        try:
            return subprocess.run(argv, env=env).returncode
        except OSError as e:
            print("  skipped: no private mount namespace (%s)" % e)
            return 0

    folder = tempfile.mkdtemp(prefix="quillet-wan-")
    try:
        ca_pem, cert, key = make_certificates(folder)
        trust_for_this_run(folder, ca_pem)
        link = Link(args.port, args.rtt, cert, key)
        url = "https://127.0.0.1:%d/" % args.port
        programs = {
            "program": [args.app],
            "bare": [args.reference, str(args.port), "--sandbox", "--trivial",
                     "--navigate=" + url],
            "reference": [args.reference, str(args.port), "--sandbox", "--navigate=" + url],
        }
        results = {name: [] for name in programs}
        for name, argv in programs.items():  # untimed: the same warm file cache for all
            once_more_on_failure(launch, argv, link, url, False)
        for i in range(args.runs):
            for name, argv in programs.items():
                r = once_more_on_failure(launch, argv, link, url, args.diagnose)
                results[name].append(r)
                print("  run %d %-9s first byte %6.1f ms  load finished %6.1f ms" % (
                    i + 1, name, r["first_byte_ms"], r["finished_ms"]), flush=True)
        link.close()

        def med(name, key):
            return statistics.median(r[key] for r in results[name])

        print("median of %d runs, %.0f ms round trip (program / reference = ratio):" % (
            args.runs, args.rtt))
        for key, label in (("first_byte_ms", "exec -> workbench first byte"),
                           ("finished_ms", "exec -> workbench load finished")):
            a = med("program", key)
            for ref, what in (("bare", "bare: trivial page"), ("reference", "same local page")):
                b = med(ref, key)
                print("  %-40s %8.1f ms / %8.1f ms = %.2fx  (reference: %s, then navigation;"
                      " per-run ratios %s)" % (
                          label, a, b, a / b, what,
                          " ".join("%.2f" % (p[key] / q[key])
                                   for p, q in zip(results["program"], results[ref]))))
                label = ""
        if args.diagnose:
            for name, runs in results.items():
                ordered = sorted(runs, key=lambda r: r["finished_ms"])
                print_timeline(name, ordered[len(ordered) // 2]["marks"])
        return 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
