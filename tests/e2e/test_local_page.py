"""The local page in the real program, driven by keyboard as a person would: the offline screen
and its Retry, the region picker of a two-region build, and a stored region going straight on;
on an English and on a Chinese system alike."""

import json
import os
import time
import unittest

from harness import APP, Session, Workbench, wait_for
from support.desktop import next_report_or_explain
from support.peers import ConnectionCounter

REGIONS_APP = os.environ.get("QUILLET_E2E_APP_REGIONS", "")
INTL_PORT, CN_PORT = 47811, 47813
IDENTIFIER = "com.example.e2etest"


class LocalPageCases:
    LANG = None

    def setUp(self):
        self.session = Session(lang=self.LANG)
        self.workbench = Workbench(INTL_PORT)
        self.counters = []

    def tearDown(self):
        self.session.stop_app()
        self.workbench.stop()
        for counter in self.counters:
            counter.close()
        self.session.close()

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
        next_report_or_explain(self.session, self.workbench, "loaded")

    def start(self, app):
        self.session.app = self.session.spawn([app])
        [wid] = self.session.wait_visible()
        return wid

    def write_prefs(self, text):
        directory = self.session.config_dir(IDENTIFIER)
        os.makedirs(directory, exist_ok=True)
        with open(os.path.join(directory, "shell.json"), "w") as f:
            f.write(text)

    def read_prefs(self):
        with open(os.path.join(self.session.config_dir(IDENTIFIER), "shell.json")) as f:
            return f.read()

    def test_unreachable_host_shows_offline_screen_whose_retry_opens_the_workbench(self):
        wid = self.start(APP)
        time.sleep(4)  # the probe against the closed port fails at once; the page is offline
        self.workbench.start()
        time.sleep(2)
        self.assertNotIn("/", self.workbench.requests, "the offline screen retried by itself")
        # Retry is the one control that Tab can reach on the offline screen.
        self.press_until_workbench(wid, "Tab Return")

    def test_two_regions_and_nothing_stored_show_the_picker_without_a_probe(self):
        self.counters = [ConnectionCounter(INTL_PORT), ConnectionCounter(CN_PORT)]
        wid = self.start(REGIONS_APP)
        time.sleep(3)
        self.assertEqual([c.count for c in self.counters], [0, 0])
        self.counters[0].close()
        self.workbench.start()
        # International is the first region button (none is marked yet, so Continue is off until
        # one is); Continue comes after both buttons.
        self.press_until_workbench(wid, "Tab Return Tab Tab Return")
        self.assertEqual(self.counters[1].count, 0)
        self.assertEqual(json.loads(self.read_prefs()), {"region": "intl"})

    def test_two_regions_with_a_stored_region_go_straight_to_the_workbench(self):
        self.write_prefs('{"region":"intl"}')
        self.counters = [ConnectionCounter(CN_PORT)]
        self.workbench.start()
        self.start(REGIONS_APP)
        next_report_or_explain(self.session, self.workbench, "loaded")
        self.assertEqual(self.counters[0].count, 0)


class EnglishLocalPageTest(LocalPageCases, unittest.TestCase):
    LANG = "en_US.UTF-8"


class ChineseLocalPageTest(LocalPageCases, unittest.TestCase):
    LANG = "zh_CN.UTF-8"


if __name__ == "__main__":
    unittest.main()
