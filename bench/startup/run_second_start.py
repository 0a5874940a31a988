"""A second start and --version beside a cold start of the same program, measured in one run.

Cold start: exec -> the local page loaded and running, the first connection on the region's
loopback port (as run_startup.py measures it). Second start: with that copy running, exec of a
second copy with a deep link -> its exit, once the running copy has taken the link. --version:
exec -> exit. Each launch gets its own desktop (run_startup.Desktop); after each cold start, once
the running copy shows the workbench (a still page served here) and has settled, come several
second starts and --version runs, alternately.

The shape is checked as well: every second start ends with status 0 while the first copy runs on,
a second start loads no GUI library (the dynamic loader's own list, LD_DEBUG=libs), and the
program file links none.

  python3 run_second_start.py --app PROG [--port 47831] [--runs 5] [--repeat 5]
"""

import argparse
import http.server
import os
import re
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_startup import Desktop, stop  # noqa: E402

# Second start and --version, as a share of the cold start.
TARGETS = {"second": 0.03, "version": 0.01}
GUI_LIBRARY = re.compile(r"lib(gtk|gdk|webkit|javascriptcore|glib|gobject|gio|soup|X11)\b")
# How long the running copy is left alone once it shows the workbench, before the second starts.
SETTLE_SECONDS = 1.0
WORKBENCH = b"<!doctype html><title>Workbench</title><p>Workbench</p>"


class Workbench:
    """The region's loopback port: notes when the first connection was accepted (the local page's
    probe: the local page runs) and serves a still page as the workbench, so that nothing moves
    on the running copy's screen while the second starts are timed."""

    def __init__(self, port):
        self.first_accept = None
        self.accepted = threading.Event()
        self.served = threading.Event()
        workbench = self

        class Server(http.server.ThreadingHTTPServer):
            allow_reuse_address = True
            daemon_threads = True

            def get_request(self):
                request = super().get_request()
                if workbench.first_accept is None:
                    workbench.first_accept = time.perf_counter()
                    workbench.accepted.set()
                return request

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(WORKBENCH)))
                self.end_headers()
                self.wfile.write(WORKBENCH)
                workbench.served.set()

        self.server = Server(("127.0.0.1", port), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def timed(argv, env):
    """(ms from exec to exit, exit status, stderr)."""
    t0 = time.perf_counter()
    proc = subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          timeout=60)
    return (time.perf_counter() - t0) * 1000.0, proc.returncode, proc.stderr.decode(errors="replace")


def loaded_gui_libraries(argv, env):
    """The GUI libraries that the dynamic loader initialised in a run of argv."""
    _, _, stderr = timed(argv, dict(env, LD_DEBUG="libs"))
    return sorted({line.split("calling init:")[1].strip() for line in stderr.splitlines()
                   if "calling init:" in line and GUI_LIBRARY.search(line)})


def launch(app, port, repeat, check_libraries):
    """One cold start, then `repeat` second starts and --version runs."""
    desk = Desktop()
    workbench = Workbench(port)
    first = None
    try:
        t0 = time.perf_counter()
        first = subprocess.Popen([app], env=desk.env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        if not workbench.accepted.wait(30):
            raise RuntimeError("no connection from %s within 30 s" % app)
        result = {"cold": (workbench.first_accept - t0) * 1000.0, "second": [], "version": [],
                  "floor": [], "failures": []}
        if not workbench.served.wait(30):
            raise RuntimeError("%s did not open the workbench within 30 s" % app)
        time.sleep(SETTLE_SECONDS)
        for i in range(repeat):
            ms, status, stderr = timed([app, "quillet://bench/second-start?n=%d" % i], desk.env)
            result["second"].append(ms)
            if status != 0:
                result["failures"].append("second start ended with %d: %s" % (status, stderr))
            ms, status, _ = timed([app, "--version"], desk.env)
            result["version"].append(ms)
            if status != 0:
                result["failures"].append("--version ended with %d" % status)
            result["floor"].append(timed(["/bin/true"], desk.env)[0])
        if first.poll() is not None:
            result["failures"].append("the first copy ended (status %s)" % first.returncode)
        if check_libraries:
            result["gui_libraries"] = loaded_gui_libraries([app, "quillet://bench/check"],
                                                           desk.env)
        return result
    finally:
        stop(first)
        workbench.close()
        desk.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--port", type=int, default=47831)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--repeat", type=int, default=5,
                    help="second starts and --version runs after each cold start")
    args = ap.parse_args()

    needed = re.findall(r"\(NEEDED\).*\[(.*)\]",
                        subprocess.run(["readelf", "-d", args.app], capture_output=True,
                                       text=True).stdout)
    linked_gui = [lib for lib in needed if GUI_LIBRARY.match(lib)]

    launch(args.app, args.port, 1, False)  # untimed: the file cache warms up
    runs = []
    for i in range(args.runs):
        r = launch(args.app, args.port, args.repeat, check_libraries=(i == 0))
        runs.append(r)
        print("  run %d  cold start %6.1f ms  second start %5.1f ms  --version %5.1f ms"
              " (medians of %d)" % (i + 1, r["cold"], statistics.median(r["second"]),
                                    statistics.median(r["version"]), args.repeat), flush=True)

    cold = statistics.median(r["cold"] for r in runs)
    print("median of %d cold starts, each followed by %d second starts and --version runs "
          "(share of the cold start; target):" % (args.runs, args.repeat))
    print("  %-46s %8.1f ms" % ("cold start, exec -> local page running", cold))
    for key, label in (("second", "second start, exec -> exit (hands a link over)"),
                       ("version", "--version, exec -> exit")):
        values = [v for r in runs for v in r[key]]
        ms = statistics.median(values)
        print("  %-46s %8.1f ms = %4.1f%% (%d launches %.1f-%.1f ms; target %.0f%%: %s)" % (
            label, ms, 100.0 * ms / cold, len(values), min(values), max(values),
            100.0 * TARGETS[key], "met" if ms <= TARGETS[key] * cold else "NOT met"))
    floor = [v for r in runs for v in r["floor"]]
    print("  %-46s %8.1f ms (what starting any program costs here, timed the same way)" % (
        "floor: /bin/true, exec -> exit", statistics.median(floor)))
    failures = [f for r in runs for f in r["failures"]]
    loaded = runs[0].get("gui_libraries", []) if runs else []
    print("  shape: every second start ended with 0 while the first copy ran on: %s" % (
        "yes" if not failures else "NO: " + "; ".join(failures[:3])))
    print("  shape: a second start loads no GUI library: %s; the program file links none: %s" % (
        "yes" if not loaded else "NO: " + ", ".join(loaded),
        "yes" if not linked_gui else "NO: " + ", ".join(linked_gui)))
    return 0 if not failures and not loaded and not linked_gui else 1


if __name__ == "__main__":
    sys.exit(main())
