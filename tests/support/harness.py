"""End-to-end harness: the real program under Xvfb with a private session bus, temporary HOME and
XDG folders, and a fixture workbench served on 127.0.0.1.

A test case builds a Session, starts the fixture and the program, and reads what the fixture
page reported. Everything is torn down by Session.close(); a Session that a test leaves open (its
set-up failed before tearDown could run, or tearDown failed) is closed when the test ends, and
one that fails while it starts stops what it had started.

A test case of the end-to-end tests derives from DesktopTestCase, which makes the session and the
workbench before each test and closes them after it.

Tests run under contained.py (see tests/e2e/CMakeLists.txt): every process started here carries
the run's QUILLET_TEST_MARK, so that whatever a test leaves running is found and fails it."""

import atexit
import errno
import http.server
import json
import os
import queue
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse

from xvfb import start_xvfb

APP = os.environ.get("QUILLET_E2E_APP", "")
FIXTURE_PORT = int(os.environ.get("QUILLET_E2E_PORT", "47811"))
# The identifier of the end-to-end build variants (tests/CMakeLists.txt).
IDENTIFIER = "com.example.e2etest"
STATE_FILE = ".window-state.json"


TEST_MARK = "QUILLET_TEST_MARK"

# The window managers a session can run, by name (True: openbox). They send the events of a
# maximize in different orders; xfwm4 starts the settings daemon it needs on the session's bus.
WINDOW_MANAGERS = {
    True: ["openbox", "--sm-disable"],
    "openbox": ["openbox", "--sm-disable"],
    "xfwm4": ["xfwm4", "--compositor=off", "--sm-client-disable"],
}


def listen_error(port, error):
    """The error to raise when a fixture cannot listen on 127.0.0.1:port."""
    if error.errno == errno.EADDRINUSE:
        return RuntimeError(
            "127.0.0.1:%d is in use by another program; the end-to-end tests need this port "
            "(as root each test gets a network namespace of its own, and no port can be busy)"
            % port)
    return RuntimeError("cannot listen on 127.0.0.1:%d: %s" % (port, error))


def loopback_server(port, handler):
    """A ThreadingHTTPServer on 127.0.0.1:port, or an error naming the port."""
    http.server.ThreadingHTTPServer.allow_reuse_address = True
    try:
        return http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    except OSError as error:
        raise listen_error(port, error) from None


def wait_for(predicate, timeout=20.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise AssertionError("timed out waiting for " + what)


class Workbench:
    """The fixture workbench: serves a page that runs the test's script and posts what it saw
    back to /report. Only ever listens on 127.0.0.1.

    A GET of /wait/<name> is answered once the test has called open_gate(name): a page awaits
    it to go on only when the test is ready (it is answered anyway when the workbench stops)."""

    def __init__(self, port=FIXTURE_PORT):
        self.port = port
        self.script = "report('loaded', location.href);"
        self.reports = queue.Queue()
        self.requests = []
        self.server = None
        self._gates = {}
        self._gates_lock = threading.Lock()

    def _gate(self, name):
        with self._gates_lock:
            return self._gates.setdefault(name, threading.Event())

    def open_gate(self, name):
        """Answers the page's requests of /wait/<name>, those waiting and those to come."""
        self._gate(name).set()

    def start(self):
        workbench = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                workbench.requests.append(self.path)
                path = urllib.parse.urlparse(self.path).path
                if path.startswith("/wait/"):
                    workbench._gate(path[len("/wait/"):]).wait()
                    self._send(204, "text/plain", b"")
                elif path == "/scenario.js":
                    body = (PAGE_PRELUDE + workbench.script).encode()
                    self._send(200, "text/javascript", body)
                else:
                    body = PAGE_HTML.encode()
                    self._send(200, "text/html; charset=utf-8", body)

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                data = json.loads(self.rfile.read(length) or b"null")
                workbench.reports.put(data)
                self._send(204, "text/plain", b"")

            def _send(self, status, ctype, body):
                self.send_response(status)
                self.send_header("Content-Type", ctype)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

        self.server = loopback_server(self.port, Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        with self._gates_lock:
            for gate in self._gates.values():
                gate.set()
        if self.server:
            self.server.shutdown()
            self.server.server_close()
            self.server = None

    def next_report(self, kind=None, timeout=30.0):
        """The next report (of the given kind), as (kind, value)."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no report" + (" of kind " + kind if kind else ""))
            try:
                item = self.reports.get(timeout=left)
            except queue.Empty:
                continue
            if kind is None or item["kind"] == kind:
                return item["kind"], item["value"]


PAGE_HTML = """<!doctype html><html><head><meta charset="utf-8"><title>Workbench</title></head>
<body><h1>Fixture workbench</h1><a id="link" href="#">link</a>
<script src="/scenario.js"></script></body></html>"""

# Helpers for scenario scripts: report(kind, value) and call(cmd, args) -> {ok, value|error}.
PAGE_PRELUDE = """
function report(kind, value) {
  return fetch('/report', {method: 'POST', body: JSON.stringify({kind: kind, value: value})});
}
function call(cmd, args) {
  return window.desktopBridge.invoke(cmd, args).then(
    function (v) { return {ok: true, value: v}; },
    function (e) { return {ok: false, error: String(e)}; });
}
"""


def desktop_env(home, runtime, lang):
    """The environment of a desktop session whose home and runtime folders are given (no
    display yet): the XDG folders below the home, software GL, no accessibility bus, and the
    run's mark."""
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_RUNTIME_DIR": runtime,
        "LANG": lang,
        "LIBGL_ALWAYS_SOFTWARE": "1",
        "NO_AT_BRIDGE": "1",
    }
    if TEST_MARK in os.environ:
        env[TEST_MARK] = os.environ[TEST_MARK]
    return env


class Session:
    """One isolated desktop: Xvfb, a private session bus and fresh home folders."""

    def __init__(self, lang="en_US.UTF-8", window_manager=False):
        self.root = tempfile.mkdtemp(prefix="quillet-e2e-")
        self.procs = []
        self.app = None
        _open_sessions.append(self)
        try:
            self._start(lang, window_manager)
        except BaseException:
            self.close()
            raise

    def _start(self, lang, window_manager):
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "run")
        for d in (self.home, self.runtime):
            os.makedirs(d, mode=0o700)
        self.config = os.path.join(self.home, ".config")
        self.display = self._start_xvfb()
        self.env = desktop_env(self.home, self.runtime, lang)
        self.env["DISPLAY"] = self.display
        self.bus_address = self._start_bus()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        if window_manager:
            wm = self.spawn(WINDOW_MANAGERS[window_manager], quiet=True)

            def up():
                if wm.poll() is not None:
                    raise AssertionError("the window manager ended at start (status %s)" % wm.poll())
                return self.window_manager_running()

            # A loaded machine may take a while to start it.
            wait_for(up, timeout=60, what="the window manager")

    def window_manager_running(self):
        """Whether a window manager has announced itself on the display (_NET_SUPPORTING_WM_CHECK)."""
        return subprocess.run(["wmctrl", "-m"], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0

    def window_manager_sync(self):
        """Returns once the window manager has handled every request made on the display before
        this call: it changes the number of desktops through the window manager and waits for the
        window manager to publish it. A window that a program asked to show before now is managed
        and mapped when this returns."""
        current = self.xdotool("get_num_desktops")
        wanted = "2" if current != "2" else "3"
        subprocess.run(["wmctrl", "-n", wanted], env=self.env, check=True)
        wait_for(lambda: self.xdotool("get_num_desktops") == wanted, what="the window manager")

    def _start_xvfb(self):
        proc, display = start_xvfb()
        self.procs.append(proc)
        return display

    def _start_bus(self):
        proc = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address",
             "--address=unix:path=" + os.path.join(self.runtime, "bus")],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env)
        self.procs.append(proc)
        address = proc.stdout.readline().decode().strip()
        if not address:
            raise RuntimeError("dbus-daemon did not start (status %s)" % proc.poll())
        return address

    def spawn(self, argv, quiet=False, extra_env=None):
        env = dict(self.env)
        if extra_env:
            env.update(extra_env)
        out = subprocess.DEVNULL if quiet else subprocess.PIPE
        proc = subprocess.Popen(argv, env=env, stdout=out, stderr=out)
        self.procs.append(proc)
        return proc

    def start_app(self, *args, extra_env=None):
        self.app = self.spawn([APP, *args], extra_env=extra_env)
        return self.app

    def run_app(self, *args, timeout=30):
        """Runs a further copy of the program to its end; returns (status, stderr)."""
        proc = subprocess.run([APP, *args], env=self.env, capture_output=True, timeout=timeout)
        return proc.returncode, proc.stderr.decode(errors="replace")

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True,
                              text=True).stdout.strip()

    def visible_windows(self, name="QUILLET"):
        out = self.xdotool("search", "--onlyvisible", "--name", "^" + name + "$")
        return [w for w in out.split() if w]

    def wait_visible(self, name="QUILLET", timeout=20):
        return wait_for(lambda: self.visible_windows(name), timeout, what="visible window " + name)

    def wait_hidden(self, name="QUILLET", timeout=20):
        return wait_for(lambda: not self.visible_windows(name), timeout, what="hidden window " + name)

    def config_dir(self, identifier=IDENTIFIER):
        return os.path.join(self.config, identifier)

    def state_path(self):
        """The window-state file of the program."""
        return os.path.join(self.config_dir(), STATE_FILE)

    def saved_state(self):
        """The main window's saved state."""
        with open(self.state_path()) as f:
            return json.load(f)["main"]

    def write_state(self, state):
        os.makedirs(self.config_dir(), exist_ok=True)
        with open(self.state_path(), "w") as f:
            json.dump(state, f)

    def stop_app(self, sig=signal.SIGTERM, timeout=15):
        if self.app and self.app.poll() is None:
            self.app.send_signal(sig)
            try:
                self.app.wait(timeout)
            except subprocess.TimeoutExpired:
                self.app.kill()
                self.app.wait()
        return self.app.returncode if self.app else None

    def close(self):
        if self in _open_sessions:
            _open_sessions.remove(self)
        stop_processes(self.procs)
        shutil.rmtree(self.root, ignore_errors=True)


def stop_processes(procs):
    """Ends the processes, the last started first, and closes their pipes."""
    for proc in reversed(procs):
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        for stream in (proc.stdout, proc.stderr):
            if stream:
                stream.close()


# Sessions not closed yet: the ones a test leaves open are closed when it ends, the rest when
# the process ends.
_open_sessions = []
_run_test = unittest.TestCase.run


def _run_closing_sessions(test, result=None):
    before = list(_open_sessions)
    try:
        return _run_test(test, result)
    finally:
        for session in [s for s in _open_sessions if s not in before]:
            session.close()


unittest.TestCase.run = _run_closing_sessions
atexit.register(lambda: [s.close() for s in list(_open_sessions)])


def pending_output(proc):
    """What the process wrote to its stderr pipe so far, without waiting for more."""
    if proc is None or proc.stderr is None:
        return ""
    os.set_blocking(proc.stderr.fileno(), False)
    try:
        data = proc.stderr.read()
    except (BlockingIOError, ValueError):
        data = None
    return (data or b"").decode(errors="replace")


def next_report_or_explain(session, workbench, kind, timeout=30.0):
    """workbench.next_report, failing with the program's exit status and its stderr."""
    try:
        return workbench.next_report(kind, timeout=timeout)
    except AssertionError as error:
        app = session.app
        raise AssertionError("%s (program status %s, stderr: %r)" % (
            error, app.poll() if app else None, pending_output(app)[-3000:])) from None


class DesktopTestCase(unittest.TestCase):
    """One session and the fixture workbench for each test, made before it and closed after it.

    SCRIPT        the workbench page's scenario (None: it reports 'loaded' with its address)
    LANG          the session's locale
    WINDOW_MANAGER  the window manager on the display: False (none), True or "openbox", "xfwm4"
    TRAY_HOST     None: no StatusNotifierWatcher on the bus; True: a watcher with a tray host
                  registered (closing the main window hides it); False: a watcher saying no host
                  is registered. Its peer is self.tray.
    START_WORKBENCH  whether the workbench listens from the start (else the test calls
                  self.workbench.start() itself)
    """

    SCRIPT = None
    LANG = "en_US.UTF-8"
    WINDOW_MANAGER = False
    TRAY_HOST = None
    START_WORKBENCH = True

    def setUp(self):
        self.open_session()

    def open_session(self):
        self.workbench = Workbench()
        if self.SCRIPT is not None:
            self.workbench.script = self.SCRIPT
        self.session = Session(lang=self.LANG, window_manager=self.WINDOW_MANAGER)
        # Cleanups run last in first out: the program ends, then the workbench, then the session.
        self.addCleanup(self.session.close)
        self.addCleanup(self.workbench.stop)
        self.addCleanup(self.session.stop_app)
        self.tray = None
        if self.TRAY_HOST is not None:
            from tray import start_tray_host
            self.tray = start_tray_host(self.session, host=self.TRAY_HOST)
        if self.START_WORKBENCH:
            self.workbench.start()

    def renew_session(self):
        """Closes this test's session and workbench and makes new ones (for a table of cases
        that each need a fresh desktop)."""
        self.doCleanups()
        self.open_session()

    def report(self, kind, timeout=30.0):
        """The value of the workbench's next report of this kind, failing with the program's
        status and its stderr."""
        return next_report_or_explain(self.session, self.workbench, kind, timeout)[1]

    def start(self, *args, report="loaded", extra_env=None):
        """Starts the program and returns the value of the workbench's first report of the given
        kind (None: returns the process without waiting)."""
        app = self.session.start_app(*args, extra_env=extra_env)
        return app if report is None else self.report(report)

    def wait_host_known(self, answer=True):
        """Waits until the program has asked the tray watcher whether a host is registered."""
        from tray import wait_host_known
        return wait_host_known(self.tray, self.session.app, answer)
