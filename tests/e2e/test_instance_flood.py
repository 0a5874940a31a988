"""The running copy's launch socket under a flood from the same user: the real program, started
with the usual limit of 1,024 descriptors, is sent 1,100 connections that say nothing and 200 that
announce a 4 MiB message and send no more. A real second start made in the middle of it still
brings the window back, and the running copy neither spins nor takes memory for what the peers
only announced."""

import os
import resource
import socket
import struct
import time
import unittest

from desktop import close_window, running_copies
from harness import APP, DesktopTestCase

SOCKET = "com.example.e2etest.sock"
DESCRIPTOR_LIMIT = 1024
IDLE_PEERS = 1100
ANNOUNCING_PEERS = 200
ANNOUNCED_BYTES = 4 * 1024 * 1024
# How long the flood is held open before the running copy's CPU time is read again.
HOLD_SECONDS = 4.0
# A copy that spins burns at least one core for the whole hold; a quiet one needs a fraction of
# a second to turn 1,300 connections away and bring its window forward.
CPU_BUDGET_SECONDS = 1.5
MEMORY_BUDGET_BYTES = 100 * 1024 * 1024

def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime, fields 14 and 15 of the whole line (the text after the name starts at 3).
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def resident_bytes(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmRSS for %d" % pid)


class InstanceFloodTest(DesktopTestCase):
    SCRIPT = "report('loaded', true);"
    WINDOW_MANAGER = True
    TRAY_HOST = True  # a panel with a tray, so that closing the window hides it

    def setUp(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        wanted = IDLE_PEERS + ANNOUNCING_PEERS + 256
        if hard != resource.RLIM_INFINITY and hard < wanted:
            self.skipTest("the flood needs %d descriptors, the hard limit is %d" % (wanted, hard))
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, wanted), hard))
        super().setUp()
        self.peers = []
        self.addCleanup(lambda: [peer.close() for peer in self.peers])

    def connect(self):
        peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.peers.append(peer)
        peer.settimeout(10)
        peer.connect(os.path.join(self.session.runtime, SOCKET))
        return peer

    def test_a_second_start_gets_through_a_flood_that_costs_no_spin_and_no_memory(self):
        limited = 'ulimit -n %d && exec "$0" "$@"' % DESCRIPTOR_LIMIT
        self.session.app = self.session.spawn(["/bin/sh", "-c", limited, APP])
        self.report("loaded")
        self.session.wait_visible()
        self.wait_host_known(True)
        close_window(self.session)
        self.session.wait_hidden()
        pid = self.session.app.pid
        cpu_before, memory_before = cpu_seconds(pid), resident_bytes(pid)
        flood_start = time.monotonic()

        for _ in range(IDLE_PEERS):
            self.connect()
        for _ in range(ANNOUNCING_PEERS):
            self.connect().sendall(struct.pack(">I", ANNOUNCED_BYTES))

        status, stderr = self.session.run_app()
        self.assertEqual(status, 0, stderr)
        self.session.wait_visible()
        self.assertEqual(running_copies(self.session), [pid])

        time.sleep(max(0.0, HOLD_SECONDS - (time.monotonic() - flood_start)))
        cpu_used = cpu_seconds(pid) - cpu_before
        memory_grown = resident_bytes(pid) - memory_before
        print("flood: %.2f s CPU, %+.1f MiB resident" % (cpu_used, memory_grown / 2**20))
        self.assertLess(cpu_used, CPU_BUDGET_SECONDS)
        self.assertLess(memory_grown, MEMORY_BUDGET_BYTES)

        # The flood changed nothing for later starts.
        close_window(self.session)
        self.session.wait_hidden()
        status, stderr = self.session.run_app()
        self.assertEqual(status, 0, stderr)
        self.session.wait_visible()


if __name__ == "__main__":
    unittest.main()
