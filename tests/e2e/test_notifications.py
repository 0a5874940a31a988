"""Notifications from the hosted workbench reach the desktop's notification server."""

import unittest

from harness import Session, Workbench
from peers.client import Peer

NOTIFY = """
(async function () {
  var out = {};
  out.granted = await call('plugin:notification|is_permission_granted', {});
  out.request = await call('plugin:notification|request_permission', {});
  out.notify = await call('plugin:notification|notify', {options: {title: 'Hi', body: 'There'}});
  report('calls', out);
})();
"""


class NotificationTest(unittest.TestCase):
    def setUp(self):
        self.workbench = Workbench()
        self.workbench.script = NOTIFY
        self.workbench.start()
        self.session = Session()

    def tearDown(self):
        self.session.stop_app()
        self.workbench.stop()
        self.session.close()

    def test_workbench_notification_reaches_the_server(self):
        server = Peer(self.session, "notification_server.py")
        server.expect("ready")
        self.session.start_app()
        calls = self.workbench.next_report("calls")[1]
        self.assertEqual(calls, {"granted": {"ok": True, "value": True},
                                 "request": {"ok": True, "value": "granted"},
                                 "notify": {"ok": True, "value": None}})
        shown = server.expect("notify")
        self.assertEqual((shown["app_name"], shown["summary"], shown["body"]),
                         ("QUILLET", "Hi", "There"))


if __name__ == "__main__":
    unittest.main()
