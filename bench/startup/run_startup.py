"""Start-up and memory of the program beside the bare reference, measured alternately in one run.

Each launch gets its own Xvfb, private session bus, openbox (for the close request) and fresh
HOME/XDG folders.

Start: the driver listens on 127.0.0.1:<port>; the time from exec to the first connection
accepted there is "local page loaded and running" (the program's page probes its region after it
has loaded and read its configuration; the reference connects on load-finished).

Whole road: exec to the first HTTP request on that port, the hosted workbench's first request. The
program goes its whole way (set-up, local page, get_shell_config, the probe, open_workbench, the
navigation); two references, with WebKit's sandbox on as the program runs it, navigate to the same
URL on load-finished: one after the same local page from its "app" scheme, the other ("bare")
after a trivial page, the engine's floor for the road. The three alternate, --road-runs launches
each. With --diagnose all write timeline marks on standard error (the program's benchmark build and
the reference), and the driver prints them for the median launch of each, beside the driver's own
accept times.

Memory, in a second launch with nothing listening on the port, so that both pages end on the same
screen (the offline card): the sum over the process tree (UI process, WebKit's web and network
processes and their helpers). Peak RSS is the sum of each process's VmHWM, peak PSS the largest
sampled sum; settled RSS/PSS are the medians of the samples in the last second of a quiet period
after the window showed; then the window gets a close request (wmctrl -c) and the settled figures
are read again.

  python3 run_startup.py --app PROG --reference REF [--port 47831] [--runs 5] [--road-runs 7]
                        [--settle 4] [--figures start,memory,road] [--diagnose]
"""

import argparse
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

REPO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(REPO, "tests", "support"))
from xvfb import start_xvfb  # noqa: E402


class Listener:
    def __init__(self, port):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", port))
        self.sock.listen(64)
        self.first = None
        self.event = threading.Event()
        self.first_request = None
        self.request_event = threading.Event()
        self.accepts = []
        self.stopped = False
        threading.Thread(target=self._loop, daemon=True).start()

    def _loop(self):
        while not self.stopped:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            now = time.perf_counter()
            self.accepts.append(now)
            if self.first is None:
                self.first = now
                self.event.set()
            threading.Thread(target=self._answer, args=(conn,), daemon=True).start()

    def _answer(self, conn):
        conn.settimeout(2.0)
        try:
            if conn.recv(4096):
                if self.first_request is None:
                    self.first_request = time.perf_counter()
                    self.request_event.set()
                conn.sendall(b"HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n"
                             b"Connection: close\r\n\r\n")
        except OSError:
            pass
        finally:
            conn.close()

    def close(self):
        self.stopped = True
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()


class Desktop:
    """Xvfb, a private session bus, openbox and temporary home folders."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="quillet-bench-")
        home = os.path.join(self.root, "home")
        runtime = os.path.join(self.root, "run")
        for d in (home, runtime):
            os.makedirs(d, mode=0o700)
        self.procs = []
        display = self._xvfb()
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_RUNTIME_DIR": runtime,
            "DISPLAY": display,
            "LANG": "en_US.UTF-8",
            "LIBGL_ALWAYS_SOFTWARE": "1",
            "NO_AT_BRIDGE": "1",
        }
        bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address",
             "--address=unix:path=" + os.path.join(runtime, "bus")],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env)
        self.procs.append(bus)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        # A tray host, as on a desktop with a tray: the program then hides on close instead of
        # quitting, as the reference does.
        tray = subprocess.Popen(
            [sys.executable, os.path.join(REPO, "tests", "support", "peers", "sni_watcher.py"),
             "--own-watcher"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            env=self.env)
        self.procs.append(tray)
        for line in tray.stdout:
            if json.loads(line).get("event") == "watcher-owned":
                break
        self.wm = shutil.which("openbox") is not None and shutil.which("wmctrl") is not None
        if self.wm:
            self.procs.append(subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                               stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL))
            time.sleep(0.5)

    def _xvfb(self):
        proc, display = start_xvfb()
        self.procs.append(proc)
        return display

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        shutil.rmtree(self.root, ignore_errors=True)


def descendants(root):
    """root and every process below it."""
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rfind(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(name))
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def read_kb(path, keys):
    values = {}
    try:
        with open(path) as f:
            for line in f:
                key, _, rest = line.partition(":")
                if key in keys:
                    values[key] = int(rest.split()[0])
    except OSError:
        pass
    return values


def comm(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return "?"


def sample(root, seen=None):
    """(rss_kb, pss_kb, hwm_kb, process count) summed over the tree. Records in `seen` the time
    each process was first found, by pid (with its name)."""
    rss = pss = hwm = n = 0
    now = time.perf_counter()
    for pid in descendants(root):
        if seen is not None and pid not in seen:
            seen[pid] = (now, comm(pid))
        roll = read_kb("/proc/%d/smaps_rollup" % pid, ("Rss", "Pss"))
        status = read_kb("/proc/%d/status" % pid, ("VmHWM",))
        if not roll:
            continue
        rss += roll.get("Rss", 0)
        pss += roll.get("Pss", 0)
        hwm += status.get("VmHWM", 0)
        n += 1
    return rss, pss, hwm, n


def by_process(root):
    """Settled RSS/PSS in MB per process name, summed over processes of that name."""
    out = {}
    for pid in descendants(root):
        roll = read_kb("/proc/%d/smaps_rollup" % pid, ("Rss", "Pss"))
        if not roll:
            continue
        rss, pss = out.get(comm(pid), (0.0, 0.0))
        out[comm(pid)] = (rss + roll.get("Rss", 0) / 1024, pss + roll.get("Pss", 0) / 1024)
    return out


class Sampler:
    def __init__(self, pid):
        self.pid = pid
        self.samples = []  # (time, rss, pss, hwm, n)
        self.seen = {}  # pid -> (first seen, name)
        self.stopped = False
        self.thread = threading.Thread(target=self._loop, daemon=True)
        self.thread.start()

    def _loop(self):
        while not self.stopped:
            self.samples.append((time.perf_counter(),) + sample(self.pid, self.seen))
            time.sleep(0.025 if len(self.samples) < 200 else 0.05)

    def stop(self):
        self.stopped = True
        self.thread.join()

    def window(self, start, end):
        return [s for s in self.samples if start <= s[0] <= end]


def stop(proc):
    if proc and proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def start_launch(argv, port):
    """Exec to the first connection on the listener, and when each helper process appeared."""
    desk = Desktop()
    listener = Listener(port)
    proc = None
    try:
        t0 = time.perf_counter()
        proc = subprocess.Popen(argv, env=desk.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        sampler = Sampler(proc.pid)
        if not listener.event.wait(30):
            raise RuntimeError("no connection from %s within 30 s" % argv[0])
        t1 = listener.first
        sampler.stop()
        firsts = {}
        for when, name in sampler.seen.values():
            if name not in firsts or when < firsts[name]:
                firsts[name] = when
        return {"start_ms": (t1 - t0) * 1000.0,
                "spawned": {name: (when - t0) * 1000.0 for name, when in firsts.items()}}
    finally:
        stop(proc)
        listener.close()
        desk.close()


def read_marks(path, t0):
    """The timeline marks of a launch: (ms after exec, thread id, text), in time order."""
    marks = []
    try:
        with open(path, errors="replace") as f:
            for line in f:
                if not line.startswith("quillet-trace "):
                    continue
                parts = line.rstrip("\n").split(" ", 3)
                if len(parts) < 4:
                    continue
                marks.append(((int(parts[1]) / 1e9 - t0) * 1000.0, int(parts[2]), parts[3]))
    except OSError:
        pass
    return sorted(marks)


def road_launch(argv, port, diagnose):
    """Exec to the first HTTP request on the listener (the hosted workbench's first request)."""
    desk = Desktop()
    listener = Listener(port)
    proc = None
    log = tempfile.NamedTemporaryFile(prefix="quillet-road-", suffix=".log", delete=False)
    try:
        # perf_counter is CLOCK_MONOTONIC here, the clock of the timeline marks.
        t0 = time.perf_counter()
        proc = subprocess.Popen(argv, env=desk.env, stdout=subprocess.DEVNULL,
                                stderr=log if diagnose else subprocess.DEVNULL)
        if not listener.request_event.wait(30):
            raise RuntimeError("no request from %s within 30 s" % argv[0])
        t1 = listener.first_request
        result = {"road_ms": (t1 - t0) * 1000.0}
        if diagnose:
            stop(proc)
            log.flush()
            marks = read_marks(log.name, t0)
            for when in listener.accepts:
                if when <= t1:
                    marks.append(((when - t0) * 1000.0, 0, "driver: connection accepted"))
            marks.append(((t1 - t0) * 1000.0, 0, "driver: first request"))
            result["marks"] = sorted(marks)
        return result
    finally:
        stop(proc)
        listener.close()
        desk.close()
        log.close()
        os.unlink(log.name)


def once_more_on_failure(launch, *args):
    """Runs a launch, and once more if it fails: several X servers in separate network namespaces
    (other test runs on the machine) can take the same display number, and WebKit's sandboxed web
    process, which reaches X through the socket file, then fails to start."""
    try:
        return launch(*args)
    except RuntimeError as e:
        print("  (launch failed, repeated: %s)" % e, flush=True)
        return launch(*args)


def print_timeline(name, marks):
    print("    %s, median launch (ms after exec; +ms since the previous mark; thread):" % name)
    threads = {}
    previous = 0.0
    for when, tid, text in marks:
        if tid and tid not in threads:
            threads[tid] = "main" if not threads else "t%d" % len(threads)
        print("      %8.1f  %+7.1f  %-5s %s" % (when, when - previous, threads.get(tid, "-"), text))
        previous = when


def visible(desk):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^QUILLET$"],
                         env=desk.env, capture_output=True, text=True).stdout
    return bool(out.split())


def memory_launch(argv, settle):
    """Memory with the local page shown, then with the window hidden. Nothing listens on the
    region's port here, so both pages end on the same screen (the offline card) instead of the
    program's page spinning on "Connecting…" while it waits for the workbench."""
    desk = Desktop()
    proc = None
    result = {}
    try:
        proc = subprocess.Popen(argv, env=desk.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        sampler = Sampler(proc.pid)
        deadline = time.monotonic() + 30
        while not visible(desk):
            if time.monotonic() > deadline:
                raise RuntimeError("no window from %s within 30 s" % argv[0])
            time.sleep(0.1)
        time.sleep(settle)
        t2 = time.perf_counter()
        shown = sampler.window(t2 - 1.0, t2)
        result["peak_rss"] = max(s[3] for s in sampler.samples)
        result["peak_pss"] = max(s[2] for s in sampler.samples)
        result["rss"] = statistics.median(s[1] for s in shown)
        result["pss"] = statistics.median(s[2] for s in shown)
        result["procs"] = shown[-1][4]
        result["by_process"] = by_process(proc.pid)
        if desk.wm:
            subprocess.run(["wmctrl", "-c", "QUILLET"], env=desk.env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(settle)
            t3 = time.perf_counter()
            if visible(desk):
                print("  warning: %s's window is still shown after the close request" % argv[0])
            hidden = sampler.window(t3 - 1.0, t3)
            result["hidden_rss"] = statistics.median(s[1] for s in hidden)
            result["hidden_pss"] = statistics.median(s[2] for s in hidden)
        sampler.stop()
        return result
    finally:
        stop(proc)
        desk.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--reference", required=True)
    ap.add_argument("--port", type=int, default=47831)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--road-runs", type=int, default=7)
    ap.add_argument("--settle", type=float, default=4.0)
    ap.add_argument("--figures", default="start,memory,road",
                    help="which figures to take: start, memory, road (comma-separated)")
    ap.add_argument("--diagnose", action="store_true",
                    help="also run the reference with WebKit's sandbox on, and print when each "
                         "helper process appeared")
    args = ap.parse_args()
    figures = set(args.figures.split(","))

    programs = {
        "program": [args.app],
        "reference": [args.reference, str(args.port)],
    }
    if args.diagnose:
        programs["ref+sandbox"] = [args.reference, str(args.port), "--sandbox"]
    road_programs = {
        "program": [args.app],
        "reference": [args.reference, str(args.port), "--sandbox", "--navigate"],
        "bare": [args.reference, str(args.port), "--sandbox", "--navigate", "--trivial"],
    }
    results = {name: [] for name in programs}
    roads = {name: [] for name in road_programs}
    # One launch of each untimed, so both start from the same warm file cache.
    for name, argv in programs.items():
        start_launch(argv, args.port)
    for i in range(max(args.runs, args.road_runs if "road" in figures else 0)):
        if "road" in figures and i < args.road_runs:
            for name, argv in road_programs.items():
                r = once_more_on_failure(road_launch, argv, args.port, args.diagnose)
                roads[name].append(r)
                print("  run %d %-9s whole road %6.1f ms" % (i + 1, name, r["road_ms"]),
                      flush=True)
        if not figures & {"start", "memory"} or i >= args.runs:
            continue
        for name, argv in programs.items():
            r = {}
            if "start" in figures:
                r.update(start_launch(argv, args.port))
            if "memory" in figures:
                r.update(memory_launch(argv, args.settle))
            results[name].append(r)
            print("  run %d %-9s start %6.1f ms  rss %6.1f MB  pss %6.1f MB  procs %d" % (
                i + 1, name, r.get("start_ms", 0), r.get("rss", 0) / 1024, r.get("pss", 0) / 1024,
                r.get("procs", 0)), flush=True)
            if args.diagnose and "spawned" in r and "by_process" in r:
                print("      first seen (ms after exec): " + ", ".join(
                    "%s %.0f" % (k, v) for k, v in sorted(r["spawned"].items(),
                                                          key=lambda kv: kv[1])), flush=True)
                print("      settled RSS/PSS MB: " + ", ".join(
                    "%s %.0f/%.0f" % (k, v[0], v[1]) for k, v in r["by_process"].items()),
                    flush=True)

    def med(name, key):
        values = [r[key] for r in results[name] if key in r]
        return statistics.median(values) if values else None

    rows = [
        ("cold start, exec -> local page running", "start_ms", "ms", 1.0),
        ("peak RSS (sum of VmHWM)", "peak_rss", "MB", 1024.0),
        ("peak PSS (sampled)", "peak_pss", "MB", 1024.0),
        ("settled RSS, page shown", "rss", "MB", 1024.0),
        ("settled PSS, page shown", "pss", "MB", 1024.0),
        ("settled RSS, window hidden", "hidden_rss", "MB", 1024.0),
        ("settled PSS, window hidden", "hidden_pss", "MB", 1024.0),
    ]
    if "road" in figures:
        print("median of %d runs (program / reference = ratio):" % args.road_runs)
        a = statistics.median(r["road_ms"] for r in roads["program"])
        for ref, label, what in (
                ("reference", "whole road, exec -> workbench request", "same local page"),
                ("bare", "", "bare: trivial page")):
            b = statistics.median(r["road_ms"] for r in roads[ref])
            print("  %-40s %8.1f ms / %8.1f ms = %.2fx" % (label, a, b, a / b))
            print("  %-40s (reference: %s, then navigation; per-run ratios %s)" % (
                "", what, " ".join("%.2f" % (p["road_ms"] / q["road_ms"])
                                   for p, q in zip(roads["program"], roads[ref]))))
        if args.diagnose:
            for name, runs in roads.items():
                ordered = sorted(runs, key=lambda r: r["road_ms"])
                print_timeline(name, ordered[len(ordered) // 2]["marks"])
    if not figures & {"start", "memory"}:
        return 0
    print("median of %d runs (program / reference = ratio):" % args.runs)
    for label, key, unit, scale in rows:
        a, b = med("program", key), med("reference", key)
        if a is None or b is None:
            print("  %-40s skipped (no window manager: openbox and wmctrl needed)" % label)
            continue
        print("  %-40s %8.1f %s / %8.1f %s = %.2fx" % (label, a / scale, unit, b / scale, unit,
                                                     a / b))
        if "ref+sandbox" in results and med("ref+sandbox", key) is not None:
            c = med("ref+sandbox", key)
            print("  %-40s %8.1f %s (reference with sandbox; program / it = %.2fx)" % (
                "", c / scale, unit, a / c))


if __name__ == "__main__":
    sys.exit(main())
