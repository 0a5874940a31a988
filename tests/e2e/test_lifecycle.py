"""The main window's life in the real program: closing hides it, a second start brings the same
page back and ends, one copy runs however many starts race, and the window's visibility
carries over a quit into a start at login."""

import json
import os
import signal
import subprocess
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


if __name__ == "__main__":
    unittest.main()
