"""The tray of the real program as a panel sees it: a StatusNotifierWatcher on the session's bus
takes the item's registration, reads its properties and menu, and clicks its entries."""

import json
import os
import subprocess
import unittest

from desktop import close_window
from harness import IDENTIFIER, DesktopTestCase, wait_for
from peer import Peer
from tray import wait_host_known

ONE_REGION = os.environ.get("QUILLET_E2E_APP", "")
TWO_REGIONS = os.environ.get("QUILLET_E2E_APP_REGIONS", "")

ENGLISH = ["Show QUILLET", ("Status", ["Online", "Away"]), "Launch at login", "-", "Quit"]
CHINESE = ["显示 QUILLET", ("状态", ["在线", "暂离（忙碌）"]), "开机自动启动", "-", "退出"]

# Listens to the tray's status event, then sets an unread count of 100. "Online" is the test's
# cue to clear the count again, so the page answers it with set_badge 0 before reporting.
STATUS_AND_BADGE = """
window.desktopBridge.listen('desktop://tray-status', async function (e) {
  var cleared = e.payload === 'online' ? await call('set_badge', {count: 0}) : null;
  report('status', {payload: e.payload, cleared: cleared});
}).then(async function () {
  report('ready', await call('set_badge', {count: 100}));
}, function (e) { report('ready', String(e)); });
"""

# Tells the fixture when the workbench page goes away.
REPORT_LEAVING = """
window.addEventListener('pagehide', function () {
  navigator.sendBeacon('/report', JSON.stringify({kind: 'left', value: location.href}));
});
report('loaded', location.href);
"""


def menu_shape(node):
    """The menu as labels in order: "-" for a separator, (label, children) for a submenu."""
    shape = []
    for child in node["children"]:
        props = child["props"]
        if props.get("type") == "separator":
            shape.append("-")
        elif child["children"]:
            shape.append((props.get("label"), menu_shape(child)))
        else:
            shape.append(props.get("label"))
    return shape


def status_ticks(node, labels):
    """The toggle type and tick of each status item, as a host draws them."""
    return [(find(node, label)["props"].get("toggle-type"),
             find(node, label)["props"].get("toggle-state", 0)) for label in labels]


def find(node, label):
    for child in node["children"]:
        if child["props"].get("label") == label:
            return child
        found = find(child, label)
        if found:
            return found
    return None


class TrayTest(DesktopTestCase):
    WINDOW_MANAGER = True
    START_WORKBENCH = False

    def start(self, script=None, app=ONE_REGION, lang="en_US.UTF-8", watcher_first=True,
              region=None):
        """Starts the fixture, a watcher (owning its name before the program starts, or not yet),
        and the program, with a stored region choice when one is given."""
        if script is not None:
            self.workbench.script = script
        self.workbench.start()
        if region:
            os.makedirs(self.session.config_dir())
            with open(os.path.join(self.session.config_dir(), "shell.json"), "w") as f:
                f.write(json.dumps({"region": region}))
        self.tray = Peer(self.session, "sni_watcher.py")
        self.tray.expect("ready")
        if watcher_first:
            self.tray.request("own_watcher", "watcher-owned")
        self.app = self.session.spawn([app], extra_env={"LANG": lang,
                                                         "LANGUAGE": lang.split(".")[0]})
        self.session.app = self.app
        if watcher_first:
            self.expect_registration()

    def expect_registration(self):
        registered = self.tray.expect("registered", timeout=30)
        self.assertEqual(registered["service"], "org.kde.StatusNotifierItem-%d-1" % self.app.pid)

    def props(self):
        return self.tray.request("props", "props")["values"]

    def layout(self):
        return self.tray.request("layout", "layout")["layout"]

    def click(self, label):
        self.tray.request("click", "clicked", label=label)

    def wait_status_ticks(self, labels, ticks):
        """Waits until the status items of `labels` carry `ticks`: the menu moves a tick a moment
        after it has answered the click."""
        expected = [("radio", tick) for tick in ticks]
        wait_for(lambda: status_ticks(self.layout(), labels) == expected,
                 what="status ticks %s" % (ticks,))

    def hide_window(self):
        # With a tray to come back from, closing the window hides it.
        wait_host_known(self.tray, self.app, True)
        self.session.wait_visible()
        close_window(self.session)
        self.session.wait_hidden()

    def test_item_registers_with_tooltip_icon_and_english_menu(self):
        self.start()
        props = self.props()
        self.assertEqual(props["ToolTip"][2], "QUILLET")
        self.assertEqual(props["ToolTip"][3], "")
        self.assertEqual(props["XAyatanaLabel"], "")
        self.assertIn([32, 32, 32 * 32 * 4 * 2],
                      [[w, h, len(pixels)] for w, h, pixels in props["IconPixmap"]])
        self.assertFalse(props["ItemIsMenu"])
        layout = self.layout()
        self.assertEqual(menu_shape(layout), ENGLISH)
        self.assertEqual(find(layout, "Launch at login")["props"].get("toggle-type"), "checkmark")
        self.assertEqual(find(layout, "Launch at login")["props"].get("toggle-state", 0), 0)
        # The status items are one radio group; the workbench starts online.
        self.assertEqual(status_ticks(layout, ["Online", "Away"]), [("radio", 1), ("radio", 0)])

    def test_chinese_system_gets_chinese_menu_and_tooltip(self):
        self.start("call('set_badge', {count: 1}).then(function (r) { report('badge', r); });",
                   lang="zh_CN.UTF-8")
        layout = self.layout()
        self.assertEqual(menu_shape(layout), CHINESE)
        status = CHINESE[1][1]
        self.assertEqual(status_ticks(layout, status), [("radio", 1), ("radio", 0)])
        self.click("暂离（忙碌）")
        self.wait_status_ticks(status, [0, 1])
        self.click("在线")
        self.wait_status_ticks(status, [1, 0])
        self.assertEqual(self.report("badge"), {"ok": True, "value": None})
        props = self.props()
        self.assertEqual(props["ToolTip"][2], "QUILLET · 1 条未读")
        self.assertEqual(props["XAyatanaLabel"], "1")

    def test_status_items_reach_the_page_and_the_badge_reaches_tray_and_launcher(self):
        self.start(STATUS_AND_BADGE)
        self.assertEqual(self.report("ready"), {"ok": True, "value": None})
        props = self.props()
        self.assertEqual(props["ToolTip"][2], "QUILLET · 99+ unread")
        self.assertEqual(props["XAyatanaLabel"], "99+")
        update = self.tray.expect("launcher", lambda e: e["count"] == 100)
        self.assertEqual(update["uri"], "application://%s.desktop" % IDENTIFIER)
        self.assertEqual(update["signature"], "(sa{sv})")
        self.assertEqual((update["count_type"], update["visible"], update["visible_type"]),
                         ("x", True, "b"))

        self.click("Away")
        self.assertEqual(self.report("status"),
                         {"payload": "busy", "cleared": None})
        self.wait_status_ticks(["Online", "Away"], [0, 1])
        # Picking the current status again sends it again and keeps the tick.
        self.click("Away")
        self.assertEqual(self.report("status"),
                         {"payload": "busy", "cleared": None})
        self.wait_status_ticks(["Online", "Away"], [0, 1])
        self.click("Online")
        self.assertEqual(self.report("status"),
                         {"payload": "online", "cleared": {"ok": True, "value": None}})
        self.wait_status_ticks(["Online", "Away"], [1, 0])
        props = self.props()
        self.assertEqual(props["ToolTip"][2], "QUILLET")
        self.assertEqual(props["XAyatanaLabel"], "")
        update = self.tray.expect("launcher", lambda e: e["visible"] is False)
        self.assertEqual(update["uri"], "application://%s.desktop" % IDENTIFIER)

    def test_launch_at_login_item_writes_and_removes_the_autostart_entry(self):
        self.start()
        entry = os.path.join(self.session.config, "autostart", IDENTIFIER + ".desktop")
        self.assertFalse(os.path.exists(entry))
        self.click("Launch at login")
        wait_for(lambda: os.path.exists(entry), what="autostart entry")
        with open(entry) as f:
            lines = f.read().splitlines()
        exec_lines = [line for line in lines if line.startswith("Exec=")]
        self.assertEqual(exec_lines, ['Exec="%s" --autostart' % os.path.realpath(ONE_REGION)])
        # Named, described and drawn as the installed desktop entry is, and valid as one.
        for line in ["Name=QUILLET", "Comment=QUILLET agent desktop app", "Icon=" + IDENTIFIER]:
            self.assertIn(line, lines)
        checked = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        self.assertEqual((checked.returncode, checked.stdout + checked.stderr), (0, ""))
        self.assertEqual(find(self.layout(), "Launch at login")["props"].get("toggle-state"), 1)

        self.click("Launch at login")
        wait_for(lambda: not os.path.exists(entry), what="autostart entry removed")
        self.assertEqual(find(self.layout(), "Launch at login")["props"].get("toggle-state", 0), 0)

    def test_activate_shows_the_hidden_window(self):
        self.start()
        self.hide_window()
        self.tray.request("activate", "activated")
        self.session.wait_visible()

    def quit_and_read_state(self):
        self.click("Quit")
        self.assertEqual(self.app.wait(20), 0)
        return self.session.saved_state()

    def test_quit_ends_with_status_zero_and_records_the_visible_window(self):
        self.start()
        self.session.wait_visible()
        self.report("loaded")
        self.assertTrue(self.quit_and_read_state()["visible"])

    def test_quit_while_hidden_records_the_window_as_hidden(self):
        self.start()
        self.report("loaded")
        self.hide_window()
        self.assertFalse(self.quit_and_read_state()["visible"])

    def test_two_regions_late_watcher_and_switch_region_opens_the_picker(self):
        self.start(REPORT_LEAVING, app=TWO_REGIONS, watcher_first=False,
                   region="intl")
        self.assertEqual(self.report("loaded"), "http://127.0.0.1:47811/")

        # The watcher appears only now, long after the item was exported.
        self.tray.request("own_watcher", "watcher-owned")
        self.expect_registration()
        self.hide_window()
        self.assertEqual(menu_shape(self.layout()),
                         ENGLISH[:3] + ["Switch region…"] + ENGLISH[3:])

        seen = len(self.workbench.requests)
        self.click("Switch region…")
        self.assertEqual(self.report("left"), "http://127.0.0.1:47811/")
        self.session.wait_visible()
        self.assertEqual(self.workbench.requests[seen:], [])


if __name__ == "__main__":
    unittest.main()
