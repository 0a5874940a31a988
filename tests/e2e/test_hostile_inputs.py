"""Hostile inputs in the real program: what lies in place of the saved files at start, and bridge
messages that a page can make deep or ill-formed."""

import os
import unittest

from harness import DesktopTestCase

# Calls that only differ from plain ones by what they carry: an unused argument holding a lone
# surrogate, arguments nested within and beyond the reading limit.
CALLS = """
function nested(depth) {
  var value = 0;
  for (var i = 0; i < depth; i++) value = [value];
  return value;
}
(async function () {
  report('calls', {
    surrogate: await call('plugin:os|platform', {unused: '\\ud800', key: 'x\\udfff'}),
    within: await call('plugin:os|platform', {unused: nested(200)}),
    beyond: await call('plugin:os|platform', {unused: nested(1000)}),
    after: await call('plugin:os|platform', {})
  });
})();
"""


class HostileInputTest(DesktopTestCase):
    SCRIPT = CALLS

    def setUp(self):
        super().setUp()
        self.config = self.session.config_dir()
        os.makedirs(self.config)

    def path(self, name):
        return os.path.join(self.config, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def start_and_wait_for_the_workbench(self):
        return self.start(report="calls")

    def test_named_pipes_in_place_of_the_saved_files_read_as_nothing_saved(self):
        # Nothing saved: the one region is taken, the workbench opens and the window shows.
        os.mkfifo(self.path("shell.json"))
        os.mkfifo(self.path(".window-state.json"))
        self.start_and_wait_for_the_workbench()
        self.session.wait_visible()

    def test_a_nul_byte_after_the_preferences_reads_as_nothing_saved(self):
        # Cut at the NUL this would read as region "cn", which the build does not have, and the
        # workbench would not open.
        self.write("shell.json", b'{"region":"cn"}\0garbage')
        self.write("shell.json.tmp-4242", b'{"reg')
        self.write(".window-state.json.x7Yz9Q", b"{")
        self.start_and_wait_for_the_workbench()
        self.assertEqual(sorted(os.listdir(self.config)), ["shell.json"],
                         "the leftovers of interrupted writes are gone, the file stays")
        with open(self.path("shell.json"), "rb") as f:
            self.assertEqual(f.read(), b'{"region":"cn"}\0garbage')

    def test_lone_surrogates_and_deep_arguments_in_bridge_calls(self):
        calls = self.start_and_wait_for_the_workbench()
        platform = {"ok": True, "value": "linux"}
        self.assertEqual(calls["surrogate"], platform)
        self.assertEqual(calls["within"], platform)
        self.assertEqual(calls["beyond"], {"ok": False, "error": "invalid bridge message"})
        self.assertEqual(calls["after"], platform)


if __name__ == "__main__":
    unittest.main()
