"""What the hosted workbench may open: its own origin stays in the window; web, mail and phone
addresses elsewhere go to the system's default handler; everything else goes nowhere; and no
second window is ever made."""

import unittest

from desktop import click_window, install_fake_handler, windows_of
from harness import DesktopTestCase, wait_for
from loopback import RequestRecorder

ELSEWHERE_PORT = 47899
ELSEWHERE = "http://127.0.0.1:%d" % ELSEWHERE_PORT

# A button over the whole page: each real click (a user gesture, as a popup needs) runs the next
# step and reports it, so the test drives the page one step at a time.
PAGE = """
window.token = String(Math.random());
function link(href, target) {
  var a = document.createElement('a');
  a.href = href;
  a.textContent = href;
  if (target) a.target = target;
  document.body.appendChild(a);
  return a;
}
var steps = {
  'other-origin': function () { link('%(elsewhere)s/x').click(); },
  'window-open': function () { window.open('https://example.org/'); },
  'blank-link': function () { link('https://example.org/blank', '_blank').click(); },
  'mailto': function () { link('mailto:someone@example.org').click(); },
  'tel': function () { link('tel:+15550100').click(); },
  'file': function () { link('file:///etc/hostname').click(); },
  'own-scheme': function () { link('quillet://x').click(); },
  'frame': function () {
    var f = document.createElement('iframe');
    f.src = '%(elsewhere)s/frame';
    document.body.appendChild(f);
  },
  'alive': function () {}
};
var order = Object.keys(steps);
var next = 0;
var cover = document.createElement('button');
cover.style.cssText = 'position:fixed;left:0;top:0;width:100vw;height:100vh;z-index:9;opacity:0';
cover.addEventListener('click', function () {
  var name = order[next++];
  steps[name]();
  report('step', {name: name, token: window.token, href: location.href});
});
document.body.appendChild(cover);
report('ready', window.token);
""" % {"elsewhere": ELSEWHERE}


class NavigationTest(DesktopTestCase):
    SCRIPT = PAGE

    def setUp(self):
        super().setUp()
        self.handled = install_fake_handler(self.session)
        self.elsewhere = RequestRecorder(ELSEWHERE_PORT)
        self.addCleanup(self.elsewhere.close)

    def step(self, wid, name, token):
        click_window(self.session, wid)
        _, value = self.workbench.next_report("step", timeout=15)
        self.assertEqual(value, {"name": name, "token": token,
                                 "href": "http://127.0.0.1:%d/" % self.workbench.port})

    def wait_handled(self, url):
        wait_for(lambda: url in self.handled(), timeout=15, what="handler called with " + url)

    def test_the_page_stays_and_outside_addresses_reach_only_the_default_handler(self):
        app = self.start(report=None)
        [wid] = self.session.wait_visible()
        token = self.report("ready")

        expected = [("other-origin", ELSEWHERE + "/x"),
                    ("window-open", "https://example.org/"),
                    ("blank-link", "https://example.org/blank"),
                    ("mailto", "mailto:someone@example.org"),
                    ("tel", "tel:+15550100")]
        for name, url in expected:
            with self.subTest(step=name):
                self.step(wid, name, token)
                self.wait_handled(url)
                self.assertEqual(windows_of(self.session, app.pid), [wid])

        for name in ("file", "own-scheme"):
            self.step(wid, name, token)
        # The frame's address is handed over after what the steps before it asked for: once it
        # has reached the handler, so would have any address of those steps.
        self.step(wid, "frame", token)
        self.wait_handled(ELSEWHERE + "/frame")
        self.step(wid, "alive", token)

        self.assertEqual(self.handled(), [url for _, url in expected] + [ELSEWHERE + "/frame"])
        self.assertEqual(self.elsewhere.requests, [])
        self.assertEqual(self.workbench.requests.count("/"), 1)
        self.assertEqual(windows_of(self.session, app.pid), [wid])


if __name__ == "__main__":
    unittest.main()
