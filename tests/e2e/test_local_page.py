"""The local page in the real program, driven by keyboard as a person would: the offline screen
and its Retry, the region picker of a two-region build, and a stored region going straight on;
on an English and on a Chinese system alike."""

import json
import os
import unittest

from harness import APP, DesktopTestCase, wait_for
from loopback import ConnectionCounter, JammedPort

REGIONS_APP = os.environ.get("QUILLET_E2E_APP_REGIONS", "")
INTL_PORT, CN_PORT = 47811, 47813  # the workbench's port is the first


class LocalPageCases:
    START_WORKBENCH = False

    def listen(self, peer):
        """A loopback peer, closed when the test ends."""
        self.addCleanup(peer.close)
        return peer

    def press_until_workbench(self, wid, keys):
        """Clicks an empty corner of the page, so that Tab starts from the top, then presses the
        keys; again and again until the workbench is asked for. Until the screen that the keys
        are meant for is shown they find nothing to act on."""
        def asked():
            return "/" in self.workbench.requests

        def pressed():
            self.session.xdotool("mousemove", "--window", wid, "5", "5", "click", "1")
            self.session.xdotool("key", "--delay", "100", *keys.split())
            try:
                return wait_for(asked, timeout=2, what="the workbench")
            except AssertionError:
                return False

        wait_for(pressed, timeout=40, interval=0, what="the workbench to be asked for")
        self.report("loaded")

    def start(self, app):
        self.session.app = self.session.spawn([app])
        [wid] = self.session.wait_visible()
        return wid

    def write_prefs(self, text):
        directory = self.session.config_dir()
        os.makedirs(directory, exist_ok=True)
        with open(os.path.join(directory, "shell.json"), "w") as f:
            f.write(text)

    def read_prefs(self):
        with open(os.path.join(self.session.config_dir(), "shell.json")) as f:
            return f.read()

    def test_unreachable_host_shows_offline_screen_whose_retry_opens_the_workbench(self):
        # The workbench's host takes no connection: the probe's attempt is seen, and it fails
        # when the probe gives up; the page is offline then.
        jam = self.listen(JammedPort(INTL_PORT))
        wid = self.start(APP)
        wait_for(jam.connecting, what="the probe's connection")
        wait_for(lambda: not jam.connecting(), what="the probe to give up")
        jam.close()
        self.workbench.start()
        self.assertNotIn("/", self.workbench.requests, "the offline screen retried by itself")
        # Retry is the one control that Tab can reach on the offline screen.
        self.press_until_workbench(wid, "Tab Return")

    def test_two_regions_and_nothing_stored_show_the_picker_without_a_probe(self):
        # The workbench listens from the start: a probe before the choice would open it at once,
        # with nothing stored.
        cn = self.listen(ConnectionCounter(CN_PORT))
        self.workbench.start()
        wid = self.start(REGIONS_APP)
        # International is the first region button (none is marked yet, so Continue is off until
        # one is); Continue comes after both buttons.
        self.press_until_workbench(wid, "Tab Return Tab Tab Return")
        self.assertEqual(json.loads(self.read_prefs()), {"region": "intl"})
        self.assertEqual(cn.count, 0)

    def test_two_regions_with_a_stored_region_go_straight_to_the_workbench(self):
        self.write_prefs('{"region":"intl"}')
        cn = self.listen(ConnectionCounter(CN_PORT))
        self.workbench.start()
        self.start(REGIONS_APP)
        self.assertEqual(self.report("loaded"), "http://127.0.0.1:47811/")
        self.assertEqual(cn.count, 0)


class EnglishLocalPageTest(LocalPageCases, DesktopTestCase):
    LANG = "en_US.UTF-8"


class ChineseLocalPageTest(LocalPageCases, DesktopTestCase):
    LANG = "zh_CN.UTF-8"


if __name__ == "__main__":
    unittest.main()
