"""Links of the quillet scheme reaching the real program: at launch, and from a second start
while it runs, which hands its arguments over and ends."""

import os
import unittest

from desktop import close_window
from harness import IDENTIFIER, DesktopTestCase, wait_for

# Keeps every deep-link event the page hears; on each it takes the pending link twice. At load it
# takes the pending link twice as well, which shows what the launch left there.
DEEP_LINKS = """
var heard = [];
window.desktopBridge.listen('desktop://deep-link', async function (e) {
  heard.push(e.payload);
  var first = await call('take_pending_deep_link', {});
  var second = await call('take_pending_deep_link', {});
  report('deep-link', {heard: heard.slice(), taken: [first, second]});
}).then(async function () {
  var first = await call('take_pending_deep_link', {});
  var second = await call('take_pending_deep_link', {});
  report('listening', [first, second]);
}, function (e) { report('listening', String(e)); });
"""

NOTHING = {"ok": True, "value": None}


def taken(link):
    return [{"ok": True, "value": link}, NOTHING]


class DeepLinkTest(DesktopTestCase):
    SCRIPT = DEEP_LINKS
    WINDOW_MANAGER = True
    TRAY_HOST = True  # a panel with a tray, so that closing the window hides it

    def start(self, *args):
        return super().start(*args, report="listening")

    def second_start(self, *args):
        status, stderr = self.session.run_app(*args)
        self.assertEqual(status, 0, stderr)

    def test_link_from_a_second_start_reaches_the_page_and_shows_the_window(self):
        self.assertEqual(self.start(), [NOTHING, NOTHING])
        self.session.wait_visible()
        self.wait_host_known(True)
        close_window(self.session)
        self.session.wait_hidden()
        link = "quillet://open/doc?id=7"
        self.second_start(link)
        self.assertEqual(self.report("deep-link"),
                         {"heard": [link], "taken": taken(link)})
        self.session.wait_visible()

    def test_launch_links_wait_for_the_page_without_an_event(self):
        # Options that are not the program's, as a desktop launcher may add, are passed over.
        self.assertEqual(self.start("--bogus", "quillet://a", "quillet://b"), taken("quillet://a"))
        # A later link is heard alone: the launch's links raised no event.
        self.second_start("--new-window", "quillet://c")
        self.assertEqual(self.report("deep-link"),
                         {"heard": ["quillet://c"], "taken": taken("quillet://c")})

    def test_links_with_fragments_and_any_characters_reach_the_page_as_they_are(self):
        callback = "quillet://auth/callback?state=s1#access_token=a|b&scope=[x y]"
        self.assertEqual(self.start(callback, "quillet://later"), taken(callback))
        heard = []
        for link in ("quillet://open/doc?id=7#top", "QUILLET://caf\u00e9/\u533a?q=1|2#[ ]"):
            # The first link of a second start is taken, the later one not looked at.
            self.second_start(link, "quillet://second")
            heard.append("quillet" + link[len("quillet"):])
            self.assertEqual(self.report("deep-link"),
                             {"heard": heard, "taken": taken(heard[-1])})

    def test_a_link_from_a_start_while_the_first_copy_still_loads_waits_for_the_page(self):
        # The first copy takes its socket before it loads its window and web engine; a start made
        # meanwhile waits on that socket, and its link is kept for the page like a launch's.
        first = super().start(report=None)
        wait_for(lambda: os.path.exists(os.path.join(self.session.runtime, IDENTIFIER + ".sock")),
                 what="the first copy's socket")
        self.second_start("quillet://early")
        self.assertEqual(self.report("listening"), taken("quillet://early"))
        self.assertIsNone(first.poll())

    def test_second_start_without_a_link_of_the_scheme_raises_no_event(self):
        self.assertEqual(self.start(), [NOTHING, NOTHING])
        self.second_start("https://example.com/page")
        self.second_start("QUILLET://Marker")
        # The scheme is lowered by the URL parser; the https start left nothing behind.
        self.assertEqual(self.report("deep-link"),
                         {"heard": ["quillet://Marker"], "taken": taken("quillet://Marker")})


if __name__ == "__main__":
    unittest.main()
