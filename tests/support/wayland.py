"""A headless Wayland desktop for the program: sway with its headless backend and software
renderer, a private session bus and fresh home folders, with no X server at all.

sway refuses to run as root, so when the tests run as root (as they do in their network
namespaces) the whole desktop, the program included, runs as the unprivileged user `nobody`: its
folders are made that user's, and when the program's folder lies where that user cannot reach it
(a build below root's home) the program and the libraries beside it are copied into the session's
folder. Every process carries the run's QUILLET_TEST_MARK and is ended by close().

Where the compositor cannot run at all (not installed, no unprivileged user to run it, or it ends
at start), opening the session raises unittest.SkipTest with the reason."""

import glob
import json
import os
import pwd
import shutil
import subprocess
import tempfile
import time
import unittest

from desktop import install_program
from harness import APP, STATE_FILE, desktop_env, stop_processes, wait_for

# The headless output, of the X server's size in the other end-to-end tests.
SWAY_CONFIG = "output HEADLESS-1 resolution 1600x1000\nxwayland disable\n"


def _unprivileged_user():
    """(uid, gid) to run the desktop as: None to stay who we are (not root)."""
    if os.geteuid() != 0:
        return None
    try:
        user = pwd.getpwnam("nobody")
    except KeyError:
        raise unittest.SkipTest("sway refuses to run as root, and there is no user 'nobody' to "
                                "run it as") from None
    return user.pw_uid, user.pw_gid


class WaylandSession:
    def __init__(self):
        if shutil.which("sway") is None or shutil.which("swaymsg") is None:
            raise unittest.SkipTest("sway is not installed (scripts/install-deps installs it)")
        self.user = _unprivileged_user()
        self.root = tempfile.mkdtemp(prefix="quillet-wayland-")
        self.procs = []
        self.app = None
        try:
            self._start()
        except BaseException:
            self.close()
            raise

    # ---- the desktop ----

    def _start(self):
        os.chmod(self.root, 0o755)
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "run")
        for d in (self.home, self.runtime):
            os.makedirs(d, mode=0o700)
        config = os.path.join(self.root, "sway.conf")
        with open(config, "w") as f:
            f.write(SWAY_CONFIG)
        if self.user:
            for d in (self.root, self.home, self.runtime, config):
                os.chown(d, *self.user)
        self.config = os.path.join(self.home, ".config")
        self.env = desktop_env(self.home, self.runtime, "C.UTF-8")
        self._start_sway(config)
        self.bus_address = self._start_bus()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address

    def _start_sway(self, config):
        log = os.path.join(self.root, "sway.log")
        sway = self.spawn(["sway", "-c", config], log=log, extra_env={
            "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1",
            "WLR_RENDERER": "pixman"})

        def sockets():
            if sway.poll() is not None:
                with open(log, errors="replace") as f:
                    lines = f.read().strip().splitlines()[-5:]
                raise unittest.SkipTest("sway cannot run here (status %s): %s"
                                        % (sway.returncode, " | ".join(lines)))
            displays = [p for p in glob.glob(os.path.join(self.runtime, "wayland-*"))
                        if not p.endswith(".lock")]
            ipc = glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock"))
            return (displays[0], ipc[0]) if displays and ipc else None

        display, self.swaysock = wait_for(sockets, timeout=60, what="sway's sockets")
        self.env["WAYLAND_DISPLAY"] = os.path.basename(display)

    def _start_bus(self):
        proc = self.spawn(["dbus-daemon", "--session", "--nofork", "--print-address",
                           "--address=unix:path=" + os.path.join(self.runtime, "bus")],
                          log=subprocess.PIPE)
        address = proc.stdout.readline().decode().strip()
        if not address:
            raise RuntimeError("dbus-daemon did not start (status %s)" % proc.poll())
        return address

    def as_user(self, argv):
        """argv run as the desktop's user."""
        if not self.user:
            return list(argv)
        uid, gid = self.user
        return ["setpriv", "--reuid=%d" % uid, "--regid=%d" % gid, "--clear-groups", "--", *argv]

    def spawn(self, argv, log=None, extra_env=None):
        """Starts argv as the desktop's user; its output goes to the file `log` (or a pipe, or
        nowhere)."""
        env = dict(self.env)
        env.update(extra_env or {})
        out = open(log, "w") if isinstance(log, str) else (log or subprocess.DEVNULL)
        try:
            proc = subprocess.Popen(self.as_user(argv), env=env, stdout=out,
                                    stderr=subprocess.STDOUT if log else subprocess.DEVNULL)
        finally:
            if isinstance(log, str):
                out.close()
        self.procs.append(proc)
        return proc

    # ---- the program ----

    def program(self):
        """The command that starts the program as the desktop's user."""
        if not self.user or subprocess.run(self.as_user(["test", "-r", APP, "-a", "-x", APP]),
                                           stderr=subprocess.DEVNULL).returncode == 0:
            return self.as_user([APP])
        # The user cannot reach the program's folder (a build below root's home): the program
        # is laid out as installed in the session's folder for it, with its libraries.
        folder = os.path.join(self.root, "program")
        executable = os.path.join(folder, "bin", "quillet-desktop")
        if not os.path.isdir(folder):
            install_program(os.path.realpath(APP), folder)
        return self.as_user([executable])

    def start_app(self):
        self.app = subprocess.Popen(self.program(), env=self.env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE)
        self.procs.append(self.app)
        return self.app

    def swaymsg(self, *args):
        out = subprocess.run(self.as_user(["swaymsg", "-s", self.swaysock, *args]), env=self.env,
                             capture_output=True, text=True, check=True).stdout
        return json.loads(out)

    def windows(self):
        """The windows that sway shows, as the nodes of its tree that hold a client."""
        found = []

        def walk(node):
            if node.get("pid"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(self.swaymsg("-t", "get_tree"))
        return found

    def state_path(self, identifier):
        return os.path.join(self.config, identifier, STATE_FILE)

    def close(self):
        stop_processes(self.procs)
        self.procs = []
        # Stopped processes may still be going away as the folder goes.
        for _ in range(20):
            shutil.rmtree(self.root, ignore_errors=True)
            if not os.path.exists(self.root):
                break
            time.sleep(0.1)
