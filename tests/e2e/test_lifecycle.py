"""The main window's life in the real program: closing hides it, a second start brings the same
page back and ends without loading any GUI library, one copy runs however many starts race, the
window's visibility carries over a quit into a start at login, and another user's files in a
shared runtime folder neither capture nor block a start."""

import json
import os
import pwd
import signal
import subprocess
import sys
import unittest

from desktop import close_window, running_copies
from harness import APP, DesktopTestCase, wait_for

SOCKET = "com.example.e2etest.sock"

# The page keeps a random token for its whole life and tells the fixture whenever it becomes
# visible or hidden, so the test sees both the window's state and whether the page was reloaded.
PAGE = """
window.token = String(Math.random());
report('loaded', window.token);
document.addEventListener('visibilitychange', function () {
  report('visibility', {token: window.token, state: document.visibilityState});
});
"""


class LifecycleTest(DesktopTestCase):
    SCRIPT = PAGE
    WINDOW_MANAGER = True
    TRAY_HOST = True  # a panel with a tray, so that closing the window hides it

    def page_loads(self):
        return self.workbench.requests.count("/")

    def close_and_wait_hidden(self, token):
        self.wait_host_known(True)
        close_window(self.session)
        self.session.wait_hidden()
        self.assertEqual(self.report("visibility"), {"token": token, "state": "hidden"})

    def test_close_hides_and_a_second_start_brings_back_the_same_page(self):
        token = self.start()
        self.session.wait_visible()
        self.close_and_wait_hidden(token)
        self.assertIsNone(self.session.app.poll(), "closing the window ended the program")

        status, _ = self.session.run_app()
        self.assertEqual(status, 0)
        self.session.wait_visible()
        self.assertEqual(self.report("visibility"), {"token": token, "state": "visible"})
        self.assertEqual(self.page_loads(), 1)
        self.assertEqual(running_copies(self.session), [self.session.app.pid])

    def test_a_second_start_loads_no_gui_library(self):
        token = self.start()
        self.session.wait_visible()
        self.close_and_wait_hidden(token)
        # The dynamic loader names every library it loads.
        env = dict(self.session.env, LD_DEBUG="libs")
        second = subprocess.run([APP, "quillet://open/doc"], env=env, capture_output=True,
                                text=True, timeout=30)
        self.assertEqual(second.returncode, 0, second.stderr[-2000:])
        loaded = [line for line in second.stderr.splitlines() if "calling init:" in line]
        self.assertTrue(loaded, second.stderr[-2000:])
        for library in ("libgtk", "libgdk", "libwebkit", "libjavascriptcore", "libglib",
                        "libgobject", "libgio", "libX11"):
            self.assertFalse([line for line in loaded if library in line], library)
        self.session.wait_visible()
        self.assertEqual(running_copies(self.session), [self.session.app.pid])

    def test_ten_simultaneous_second_starts_leave_one_copy(self):
        self.start()
        self.session.wait_visible()
        starts = [subprocess.Popen([APP], env=self.session.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL) for _ in range(10)]
        self.assertEqual([p.wait(30) for p in starts], [0] * 10)
        self.assertEqual(running_copies(self.session), [self.session.app.pid])
        self.assertEqual(len(self.session.visible_windows()), 1)
        self.assertEqual(self.page_loads(), 1)

    def test_ten_simultaneous_first_starts_leave_one_copy(self):
        starts = [self.session.spawn([APP], quiet=True) for _ in range(10)]
        self.workbench.next_report("loaded")
        ended = wait_for(lambda: [p for p in starts if p.poll() is not None]
                         if sum(p.poll() is not None for p in starts) == 9 else None,
                         timeout=30, what="nine copies to end")
        self.assertEqual([p.returncode for p in ended], [0] * 9)
        [survivor] = [p for p in starts if p.poll() is None]
        self.assertEqual(running_copies(self.session), [survivor.pid])
        self.session.wait_visible()
        self.assertEqual(len(self.session.visible_windows()), 1)
        self.assertEqual(self.page_loads(), 1)

    def test_a_socket_left_by_a_killed_copy_does_not_stop_the_next_start(self):
        self.start()
        self.session.wait_visible()
        self.assertEqual(self.session.stop_app(signal.SIGKILL), -signal.SIGKILL)
        self.session.wait_hidden()
        self.assertTrue(os.path.exists(os.path.join(self.session.runtime, SOCKET)))

        self.start()
        self.session.wait_visible()
        first_again = self.session.app
        status, _ = self.session.run_app()
        self.assertEqual(status, 0)
        self.assertEqual(running_copies(self.session), [first_again.pid])

    def test_a_quit_while_hidden_keeps_a_start_at_login_hidden(self):
        token = self.start()
        self.session.wait_visible()
        self.close_and_wait_hidden(token)
        self.assertEqual(self.session.stop_app(), 0)
        self.assertIs(self.session.saved_state()["visible"], False)
        # An orderly quit takes its socket away (the lock file may stay).
        self.assertFalse(os.path.exists(os.path.join(self.session.runtime, SOCKET)))

        self.start("--autostart")
        # The window is shown, when it is, as it is made, long before its page has loaded; once
        # the window manager has handled what came before, a shown window would be on screen.
        self.session.window_manager_sync()
        self.assertEqual(self.session.visible_windows(), [])
        self.assertEqual(self.session.stop_app(), 0)
        self.assertIs(self.session.saved_state()["visible"], False)

        self.start()
        self.session.wait_visible()

    def test_a_start_at_login_without_saved_state_shows_the_window(self):
        self.assertFalse(os.path.exists(self.session.state_path()))
        self.start("--autostart")
        self.session.wait_visible()

    def test_a_killed_copy_writes_no_state(self):
        self.start()
        self.session.wait_visible()
        self.assertEqual(self.session.stop_app(), 0)
        with open(self.session.state_path(), "rb") as f:
            before = f.read()
        self.assertIs(json.loads(before)["main"]["visible"], True)

        token = self.start()
        self.session.wait_visible()
        self.close_and_wait_hidden(token)
        self.session.stop_app(signal.SIGKILL)
        with open(self.session.state_path(), "rb") as f:
            self.assertEqual(f.read(), before)


# Another user's listener on the program's socket, holding the program's lock file: it reports
# how many connections and bytes it received once its standard input closes.
PLANTED = """
import fcntl, os, select, socket, sys
runtime, name = sys.argv[1], sys.argv[2]
lock = open(os.path.join(runtime, name + ".lock"), "w")
fcntl.flock(lock, fcntl.LOCK_EX)
listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
listener.bind(os.path.join(runtime, name + ".sock"))
os.chmod(os.path.join(runtime, name + ".sock"), 0o777)
listener.listen(16)
print("ready", flush=True)
peers, connections, received = [], 0, 0
while True:
    readable, _, _ = select.select([sys.stdin, listener] + peers, [], [])
    if sys.stdin in readable:
        break
    for ready in readable:
        if ready is listener:
            peers.append(listener.accept()[0])
            connections += 1
        else:
            data = ready.recv(4096)
            received += len(data)
            if not data:
                peers.remove(ready)
print("connections=%d bytes=%d" % (connections, received), flush=True)
"""


@unittest.skipUnless(os.getuid() == 0, "needs root to plant files as another user")
class SharedRuntimeFolderTest(DesktopTestCase):
    """XDG_RUNTIME_DIR open to everyone (mode 1777), where the user nobody listens on the
    program's socket and holds its lock file: the program starts all the same, in its private
    folder under the temporary directory, and the planted listener receives nothing."""

    SCRIPT = "report('loaded', true);"

    def test_another_users_socket_and_lock_neither_capture_nor_block_a_start(self):
        nobody = pwd.getpwnam("nobody")
        os.chmod(self.session.root, 0o711)
        os.chmod(self.session.runtime, 0o1777)
        planted = subprocess.Popen(
            [sys.executable, "-c", PLANTED, self.session.runtime, SOCKET[:-len(".sock")]],
            user=nobody.pw_uid, group=nobody.pw_gid, extra_groups=[], stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, text=True, env=self.session.env)
        self.session.procs.append(planted)
        self.assertEqual(planted.stdout.readline(), "ready\n")
        temp = os.path.join(self.session.root, "tmp")
        os.makedirs(temp)
        env = {"TMPDIR": temp}

        self.start("quillet://first", extra_env=env)
        private = os.path.join(temp, "quillet-0", SOCKET)
        self.assertTrue(os.path.exists(private))
        second = subprocess.run([APP, "quillet://second"], env=dict(self.session.env, **env),
                                capture_output=True, text=True, timeout=30)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertEqual(running_copies(self.session), [self.session.app.pid])

        planted.stdin.close()
        self.assertEqual(planted.stdout.readline(), "connections=0 bytes=0\n")
        planted.wait(10)
        self.assertEqual(self.session.stop_app(), 0)
        self.assertFalse(os.path.exists(private))


if __name__ == "__main__":
    unittest.main()
