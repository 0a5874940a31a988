"""The road of one start in the real program: local page, probe, workbench, and what the hosted
page may call through the bridge."""

import platform
import unittest

from harness import DesktopTestCase

CALLS = """
(async function () {
  var out = {};
  var cmds = [
    ['set_badge', {count: 3}], ['take_pending_deep_link', {}], ['plugin:os|arch', {}],
    ['plugin:os|platform', {}], ['plugin:os|hostname', {}], ['get_shell_config', {}],
    ['choose_region', {region: 'intl'}], ['open_workbench', {}], ['probe_workbench', {}],
    ['plugin:window|close', {}], ['plugin:opener|open_url', {url: 'file:///etc/passwd'}],
    ['set_badge', {count: -1}], ['set_badge', {}], ['SET_BADGE', {count: 1}],
    ['plugin:autostart|enable', {}]
  ];
  for (var i = 0; i < cmds.length; i++) out[i + ' ' + cmds[i][0]] = await call(cmds[i][0], cmds[i][1]);
  report('calls', out);
})();
"""

# The build's architecture as the os plugin names it.
ARCH = {"x86_64": "x86_64", "aarch64": "aarch64", "arm64": "aarch64"}.get(platform.machine(),
                                                                          platform.machine())


class StartTest(DesktopTestCase):
    def test_start_probes_and_opens_the_workbench_which_gets_exactly_its_commands(self):
        self.workbench.script = CALLS
        calls = self.start(report="calls")
        self.session.wait_visible()
        self.assertEqual(self.workbench.requests[0], "/")

        def ok(i, name):
            return calls[str(i) + " " + name]

        self.assertEqual(ok(0, "set_badge"), {"ok": True, "value": None})
        self.assertEqual(ok(1, "take_pending_deep_link"), {"ok": True, "value": None})
        self.assertEqual(ok(2, "plugin:os|arch"), {"ok": True, "value": ARCH})
        self.assertEqual(ok(3, "plugin:os|platform"), {"ok": True, "value": "linux"})
        refused = [(4, "plugin:os|hostname"), (5, "get_shell_config"), (6, "choose_region"),
                   (7, "open_workbench"), (8, "probe_workbench"), (9, "plugin:window|close"),
                   (13, "SET_BADGE"), (14, "plugin:autostart|enable")]
        for i, name in refused:
            self.assertEqual(ok(i, name), {"ok": False,
                                           "error": "Command " + name + " not allowed by ACL"})
        self.assertEqual(ok(10, "plugin:opener|open_url"),
                         {"ok": False, "error": "Not allowed to open url file:///etc/passwd"})
        self.assertEqual(ok(11, "set_badge")["error"],
                         "invalid args `count` for command `set_badge`: "
                         "invalid value: integer `-1`, expected u32")
        self.assertEqual(ok(12, "set_badge")["error"], "command set_badge missing required key count")

    def test_orderly_exit_writes_the_window_state(self):
        self.assertEqual(self.start(), "http://127.0.0.1:47811/")
        self.session.wait_visible()
        self.assertEqual(self.session.stop_app(), 0)
        state = self.session.saved_state()
        self.assertEqual((state["visible"], state["width"], state["height"], state["maximized"],
                          state["fullscreen"], state["decorated"]),
                         (True, 1280, 820, False, False, True))


if __name__ == "__main__":
    unittest.main()
