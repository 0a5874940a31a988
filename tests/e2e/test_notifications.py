"""Notifications from the hosted workbench reach the desktop's notification server."""

import unittest

from harness import DesktopTestCase
from peer import Peer

NOTIFY = """
(async function () {
  var out = {};
  out.granted = await call('plugin:notification|is_permission_granted', {});
  out.request = await call('plugin:notification|request_permission', {});
  out.notify = await call('plugin:notification|notify', {options: {title: 'Hi', body: 'There'}});
  report('calls', out);
})();
"""


class NotificationTest(DesktopTestCase):
    SCRIPT = NOTIFY

    def test_workbench_notification_reaches_the_server(self):
        server = Peer(self.session, "notification_server.py")
        server.expect("ready")
        calls = self.start(report="calls")
        self.assertEqual(calls, {"granted": {"ok": True, "value": True},
                                 "request": {"ok": True, "value": "granted"},
                                 "notify": {"ok": True, "value": None}})
        shown = server.expect("notify")
        self.assertEqual((shown["app_name"], shown["replaces_id"], shown["summary"], shown["body"],
                          shown["actions"]),
                         ("QUILLET", 0, "Hi", "There", []))


if __name__ == "__main__":
    unittest.main()
