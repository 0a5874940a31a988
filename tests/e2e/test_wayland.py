"""The program on a Wayland desktop (a headless sway, no X server): its window opens natively
through xdg-shell with its identifier as app_id, loads the workbench, quits when it is closed
(there is no tray to come back from) and saves its size; the next start restores from that."""

import json
import unittest

from harness import IDENTIFIER, Workbench, next_report_or_explain, wait_for
from wayland import WaylandSession

TITLE = "QUILLET"


class WaylandTest(unittest.TestCase):
    def setUp(self):
        self.workbench = Workbench()
        self.workbench.start()
        self.addCleanup(self.workbench.stop)
        self.session = WaylandSession()
        self.addCleanup(self.session.close)

    def window(self):
        windows = [w for w in self.session.windows() if w.get("pid") == self.session.app.pid]
        return windows[0] if windows else None

    def run_once(self):
        """Starts the program, checks its window and closes it; returns what it saved."""
        app = self.session.start_app()
        self.assertEqual(next_report_or_explain(self.session, self.workbench, "loaded")[1],
                         "http://127.0.0.1:47811/")
        window = wait_for(self.window, what="the program's window in sway's tree")
        self.assertEqual((window["shell"], window["app_id"], window["name"]),
                         ("xdg_shell", IDENTIFIER, TITLE))
        self.session.swaymsg('[app_id="^%s$"]' % IDENTIFIER.replace(".", "\\."), "kill")
        self.assertEqual(app.wait(30), 0)
        with open(self.session.state_path(IDENTIFIER)) as f:
            return json.load(f)["main"]

    def test_the_window_opens_natively_quits_on_close_and_saves_its_size(self):
        saved = self.run_once()
        # sway tiles the window over its whole output, which GTK takes as maximised: the size to
        # come back to is the one the window opened with. A Wayland client knows no position.
        self.assertEqual((saved["width"], saved["height"], saved["x"], saved["y"],
                          saved["visible"], saved["fullscreen"]),
                         (1280, 820, 0, 0, True, False))
        # The next start applies the saved state, and the window opens again as before.
        self.assertEqual(self.run_once(), saved)


if __name__ == "__main__":
    unittest.main()
