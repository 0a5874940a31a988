"""Hostile inputs in the real program: what lies in place of the saved files at start, and bridge
messages that a page can make deep, ill-formed or large."""

import os
import unittest

from desktop import memory_bytes, reset_peak_memory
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


TOO_LARGE = {"ok": False,
             "error": "call too large: a command and its arguments may take at most 4 MiB as JSON text"}
MiB = 1024 * 1024

# Calls larger than the bridge takes, from the workbench and from a frame that the policy refuses,
# between two gates: the test measures the UI process before the first and after the calls.
LARGE_CALLS = """
(async function () {
  var MiB = 1024 * 1024;
  var before = await call('plugin:os|platform', {});
  var frame = document.createElement('iframe');
  frame.srcdoc = '<p>frame</p>';
  await new Promise(function (resolve) { frame.onload = resolve; document.body.appendChild(frame); });
  var huge = 'x'.repeat(64 * MiB);
  var keyed = {};
  keyed[huge] = 1;
  report('ready', before);
  await fetch('/wait/large');
  var out = {
    argument: await call('plugin:os|platform', {text: huge}),
    name: await call(huge, {}),
    key: await call('plugin:os|platform', keyed),
    items: await call('plugin:os|platform', {items: new Array(8 * MiB).fill(0)}),
    // 1.5 Mi characters of three bytes each: 4.5 MiB of UTF-8.
    wide: await call('plugin:os|platform', {text: '\u4e2d'.repeat(1.5 * MiB)}),
    refusedFrame: await frame.contentWindow.desktopBridge.invoke('plugin:os|platform', {text: huge})
      .then(function (v) { return {ok: true, value: v}; },
            function (e) { return {ok: false, error: String(e)}; })
  };
  huge = keyed = null;
  report('large', out);
  await fetch('/wait/measured');
  report('after', {
    fits: await call('plugin:os|platform', {text: 'x'.repeat(3 * MiB)}),
    listen: await window.desktopBridge.listen('x'.repeat(5 * MiB), function () {}).then(
      function () { return {ok: true}; }, function (e) { return {ok: false, error: String(e)}; })
  });
})();
"""


class LargeCallTest(DesktopTestCase):
    SCRIPT = LARGE_CALLS

    def test_calls_beyond_the_limit_are_refused_before_they_reach_the_program(self):
        self.assertEqual(self.start(report="ready"), {"ok": True, "value": "linux"})
        pid = self.session.app.pid
        reset_peak_memory(pid)
        before = memory_bytes(pid, "VmHWM")
        self.workbench.open_gate("large")
        calls = self.report("large", timeout=120)
        grown = memory_bytes(pid, "VmHWM") - before
        self.assertEqual(calls, {name: TOO_LARGE for name in
                                 ("argument", "name", "key", "items", "wide", "refusedFrame")})
        # 64 MiB four times over, refused in the page's own process: the program's peak grows by
        # no more than a few pages' worth.
        self.assertLess(grown, 8 * MiB, "the UI process's peak grew by %d bytes" % grown)
        self.workbench.open_gate("measured")
        self.assertEqual(self.report("after", timeout=60),
                         {"fits": {"ok": True, "value": "linux"}, "listen": TOO_LARGE})


if __name__ == "__main__":
    unittest.main()
