#!/usr/bin/python3
"""contained.py, the runner of the page and end-to-end tests: what a test leaves running fails
it and is stopped, and as root a test reaches nothing beyond its own loopback."""

import os
import subprocess
import sys
import unittest
import uuid

CONTAINED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "contained.py")


def contained(*args):
    proc = subprocess.run([sys.executable, CONTAINED, *args], capture_output=True, text=True,
                          timeout=60)
    return proc.returncode, proc.stdout, proc.stderr


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(") ")[1][0] not in "ZX"
    except OSError:
        return False


class ContainedTest(unittest.TestCase):
    def setUp(self):
        self.run_id = "/tmp/contained-test-" + uuid.uuid4().hex
        self.pidfile = self.run_id + ".pid"
        self.addCleanup(lambda: os.path.exists(self.pidfile) and os.remove(self.pidfile))

    def leftover_pid(self):
        with open(self.pidfile) as f:
            return int(f.read())

    def test_status_of_a_clean_command_is_kept(self):
        for status in (0, 3):
            with self.subTest(status=status):
                code, _, err = contained(self.run_id, "t", "--", "sh", "-c", "exit %d" % status)
                self.assertEqual(code, status, err)

    def test_process_left_running_fails_the_test_and_is_stopped(self):
        cases = {
            "in the test's session": "sleep 300 & echo $! > %s",
            "in a session of its own": "setsid sh -c 'echo $$ > %s; exec sleep 300' &"
                                       " while [ ! -s %s ]; do sleep 0.05; done",
        }
        for name, script in cases.items():
            with self.subTest(name):
                code, _, err = contained(self.run_id, "t", "--", "sh", "-c",
                                         script.replace("%s", self.pidfile))
                self.assertEqual(code, 1, err)
                self.assertIn("t left 1 process(es) running", err)
                self.assertIn("sleep 300", err)
                self.assertFalse(alive(self.leftover_pid()))
                os.remove(self.pidfile)

    def test_final_check_finds_only_this_runs_processes(self):
        mine = subprocess.Popen(["sleep", "300"], start_new_session=True,
                                env=dict(os.environ, QUILLET_TEST_MARK=self.run_id + "/t/1"))
        other = subprocess.Popen(["sleep", "300"], start_new_session=True,
                                 env=dict(os.environ, QUILLET_TEST_MARK=self.run_id + "-other/t/1"))
        self.addCleanup(lambda: (other.kill(), other.wait()))
        code, _, err = contained("--leftovers", self.run_id)
        self.assertEqual(code, 1, err)
        self.assertIn("pid %d sleep" % mine.pid, err)
        self.assertNotIn("pid %d " % other.pid, err)
        mine.wait(10)
        self.assertTrue(alive(other.pid))
        self.assertEqual(contained("--leftovers", self.run_id)[0], 0)

    @unittest.skipUnless(os.geteuid() == 0, "network namespaces need root")
    def test_as_root_the_test_has_only_its_own_loopback_and_x_sockets(self):
        script = """
import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(1)
c = socket.create_connection(s.getsockname(), timeout=5); c.close()
try:
    socket.create_connection(("192.0.2.1", 80), timeout=5)
    print("reached")
except OSError as e:
    print("unreachable", e.errno)
print(sorted(n for _, n in socket.if_nameindex()))
import os
print("x11", os.path.ismount("/tmp/.X11-unix"), os.listdir("/tmp/.X11-unix"))
print("namespaces", os.environ.get("QUILLET_TEST_OWN_NAMESPACES"))
"""
        code, out, err = contained(self.run_id, "t", "--", sys.executable, "-c", script)
        self.assertEqual(code, 0, err)
        self.assertIn("unreachable", out)
        self.assertIn("['lo']", out)
        self.assertIn("x11 True []", out)  # an X socket folder of its own
        self.assertIn("namespaces net,mount", out)  # and it is told so


if __name__ == "__main__":
    unittest.main(verbosity=2)
