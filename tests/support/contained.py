#!/usr/bin/python3
"""Runs one test program so that it leaves nothing running behind it and meets no other run.

    contained.py [--fixed-ports] RUN NAME -- COMMAND...
    contained.py --leftovers RUN

COMMAND runs in a session of its own with QUILLET_TEST_MARK=RUN/NAME/<pid> in its environment
(the end-to-end harness hands the mark on to everything it starts, whatever environment it
builds). As root it also gets a network namespace of its own with only the loopback device, up:
fixed loopback ports meet nothing else on the machine, and nothing beyond the machine can be
reached. X servers in separate network namespaces all take display :0 (the display's abstract
socket is per namespace) and each replaces the socket file /tmp/.X11-unix/X0, which is what a
sandboxed WebKit web process connects to; so the command also gets a mount namespace with a
/tmp/.X11-unix of its own, and QUILLET_TEST_OWN_NAMESPACES=net,mount in its environment (a test
may then mount what it needs: nothing outside sees it). Without that (not root, or no namespaces
here) a test that uses fixed loopback ports (--fixed-ports) waits for a machine-wide lock (an
abstract socket name, gone with its holder), so that two runs never use them at once; a port that
some other program holds fails the test with a message naming it.

When COMMAND has ended, every process of its session or carrying its mark that is still there a
few seconds later is named, stopped, and fails the run. --leftovers does the same for every
process of the test run RUN (a final check, for anything that left its test's session).
"""

import errno
import os
import signal
import socket
import subprocess
import sys
import time
from collections import namedtuple

MARK = "QUILLET_TEST_MARK"
OWN_NAMESPACES = "QUILLET_TEST_OWN_NAMESPACES"
PORTS_LOCK = b"\0quillet-test-fixed-ports"
GRACE = 5.0

Proc = namedtuple("Proc", "pid sid name mark cmdline")


def processes():
    """The processes this user may read, zombies left out."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        pid = int(entry)
        try:
            with open("/proc/%d/stat" % pid) as f:
                stat = f.read()
            with open("/proc/%d/environ" % pid, "rb") as f:
                environ = f.read().split(b"\0")
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                cmdline = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()  # state ppid pgrp session ...
        if fields[0] in ("Z", "X"):
            continue
        mark = None
        prefix = (MARK + "=").encode()
        for item in environ:
            if item.startswith(prefix):
                mark = item[len(prefix):].decode(errors="replace")
        yield Proc(pid, int(fields[3]), name, mark, cmdline)


def leftovers(belongs):
    own = os.getpid()
    return [p for p in processes() if p.pid != own and belongs(p)]


def stop_leftovers(belongs, what):
    """Waits a little for processes that are ending anyway, then names, stops and counts the
    rest."""
    deadline = time.monotonic() + GRACE
    left = leftovers(belongs)
    while left and time.monotonic() < deadline:
        time.sleep(0.1)
        left = leftovers(belongs)
    if not left:
        return 0
    print("%s left %d process(es) running:" % (what, len(left)), file=sys.stderr)
    for p in left:
        print("  pid %d %s: %s" % (p.pid, p.name, p.cmdline[:200]), file=sys.stderr)
    for sig, wait in ((signal.SIGTERM, 3.0), (signal.SIGKILL, 3.0)):
        for p in left:
            try:
                os.kill(p.pid, sig)
            except OSError:
                pass
        deadline = time.monotonic() + wait
        while left and time.monotonic() < deadline:
            time.sleep(0.1)
            left = leftovers(belongs)
        if not left:
            break
    return len(left) or 1


OWN_NETWORK = ("ip link set lo up && mkdir -p -m 1777 /tmp/.X11-unix && "
               "mount -t tmpfs -o mode=1777,size=1m tmpfs /tmp/.X11-unix")


def own_network():
    """The command prefix that gives a command a network namespace with loopback up and its own
    X socket folder, or None where this process may not make them."""
    if os.geteuid() != 0:
        return None
    probe = subprocess.run(["unshare", "--net", "--mount", "sh", "-c", OWN_NETWORK],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if probe.returncode != 0:
        print("contained: no network namespace here (%s); running on the machine's loopback"
              % probe.stderr.decode(errors="replace").strip(), file=sys.stderr)
        return None
    return ["unshare", "--net", "--mount", "sh", "-c", OWN_NETWORK + ' && exec "$@"', "sh"]


def lock_fixed_ports():
    """Holds the machine-wide lock of the fixed ports until the returned socket is closed."""
    lock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    waiting = False
    while True:
        try:
            lock.bind(PORTS_LOCK)
            return lock
        except OSError as error:
            if error.errno != errno.EADDRINUSE:
                raise
        if not waiting:
            print("contained: waiting for another test run's fixed loopback ports", file=sys.stderr)
            waiting = True
        time.sleep(0.5)


def run(fixed_ports, run_id, name, command):
    mark = "%s/%s/%d" % (run_id, name, os.getpid())
    env = dict(os.environ, **{MARK: mark})
    env.pop(OWN_NAMESPACES, None)
    prefix = own_network()
    if prefix is not None:
        env[OWN_NAMESPACES] = "net,mount"
    lock = None
    if prefix is None and fixed_ports:
        lock = lock_fixed_ports()
    child = subprocess.Popen((prefix or []) + command, env=env, start_new_session=True)

    def forward(signum, _frame):
        try:
            os.killpg(child.pid, signum)
        except OSError:
            pass

    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, forward)
    status = child.wait()
    left = stop_leftovers(lambda p: p.sid == child.pid or p.mark == mark, name)
    if lock is not None:
        lock.close()
    if status < 0:
        status = 128 - status
    return status or (1 if left else 0)


def main(argv):
    if len(argv) == 2 and argv[0] == "--leftovers":
        prefix = argv[1] + "/"
        left = stop_leftovers(lambda p: p.mark is not None and p.mark.startswith(prefix),
                              "the test run " + argv[1])
        return 1 if left else 0
    fixed_ports = bool(argv) and argv[0] == "--fixed-ports"
    if fixed_ports:
        argv = argv[1:]
    if len(argv) < 4 or argv[2] != "--":
        print(__doc__, file=sys.stderr)
        return 2
    return run(fixed_ports, argv[0], argv[1], argv[3:])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
