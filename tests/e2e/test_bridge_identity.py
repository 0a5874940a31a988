"""What the bridge knows about its caller comes from the calling document itself: a hosted page
that overwrites the native entry point, passes an identity of its own in the arguments or calls
through a frame of its own origin cannot change the identity the access check sees; a frame of the
workbench's own address that is sandboxed into an opaque origin has none of its rights."""

import unittest

from harness import DesktopTestCase

IDENTITY = """
(async function () {
  if (window.top !== window) return;
  var out = {entryPoint: typeof window.__quilletBridgeCall};
  out.own = await call('plugin:os|platform', {});
  window.__quilletBridgeCall = function () { throw new Error('page replacement called'); };
  out.replaced = await call('plugin:os|platform', {});
  out.claimed = await call('get_shell_config',
                           {origin: 'app://localhost', url: 'app://localhost/index.html', top: true});
  out.claimedLocal = await call('plugin:os|platform',
                                {origin: 'app://localhost', url: 'app://localhost/index.html'});
  var frame = document.createElement('iframe');
  frame.srcdoc = '<p>frame</p>';
  await new Promise(function (resolve) { frame.onload = resolve; document.body.appendChild(frame); });
  var child = frame.contentWindow;
  out.childEntryPoint = typeof child.__quilletBridgeCall;
  out.child = await child.desktopBridge.invoke('plugin:os|platform', {}).then(
    function (v) { return {ok: true, value: v}; }, function (e) { return {ok: false, error: String(e)}; });
  var cyclic = {};
  cyclic.self = cyclic;
  out.cyclic = await call('plugin:os|platform', cyclic);
  // A bridge taken from a document that the frame has since left speaks for nobody, not for
  // the frame's new document (here the workbench page itself).
  var stale = child.desktopBridge;
  await new Promise(function (resolve) {
    frame.onload = resolve;
    frame.removeAttribute('srcdoc');
    frame.src = location.href;
  });
  out.stale = await stale.invoke('plugin:os|platform', {}).then(
    function (v) { return {ok: true, value: v}; }, function (e) { return {ok: false, error: String(e)}; });
  out.fresh = await frame.contentWindow.desktopBridge.invoke('plugin:os|platform', {});
  report('identity', out);
})();
"""


class BridgeIdentityTest(DesktopTestCase):
    SCRIPT = IDENTITY

    def test_the_page_cannot_change_the_identity_the_access_check_sees(self):
        out = self.start(report="identity")
        platform = {"ok": True, "value": "linux"}
        self.assertEqual(out["entryPoint"], "undefined", "the page script takes the entry point away")
        self.assertEqual(out["childEntryPoint"], "undefined")
        self.assertEqual(out["own"], platform)
        self.assertEqual(out["replaced"], platform)
        self.assertEqual(out["claimed"],
                         {"ok": False, "error": "Command get_shell_config not allowed by ACL"})
        self.assertEqual(out["claimedLocal"], platform)
        # The frame shares the page's origin, but its address (about:srcdoc) is not the
        # workbench's: the call is the frame's, whoever makes it.
        self.assertEqual(out["child"],
                         {"ok": False, "error": "Command plugin:os|platform not allowed by ACL"})
        self.assertEqual(out["cyclic"], {"ok": False, "error": "TypeError: JSON.stringify cannot "
                                                               "serialize cyclic structures."})
        self.assertEqual(out["stale"], {"ok": False, "error": "the command ended without an answer"})
        self.assertEqual(out["fresh"], "linux")


# The same child page of the workbench's address, in frames with and without a sandbox: each
# child calls and tells its parent what it got, under which origin.
SANDBOXED_FRAMES = """
(async function () {
  var params = new URLSearchParams(location.search);
  if (window.top !== window) {
    var got = await call('plugin:os|platform', {});
    parent.postMessage({frame: params.get('frame'), origin: self.origin, got: got}, '*');
    return;
  }
  var sandboxes = {plain: null, scripts: 'allow-scripts',
                   sameOrigin: 'allow-scripts allow-same-origin'};
  var out = {top: await call('plugin:os|platform', {})};
  var left = Object.keys(sandboxes).length;
  window.addEventListener('message', function (e) {
    out[e.data.frame] = {origin: e.data.origin, got: e.data.got};
    if (--left === 0) report('frames', out);
  });
  Object.keys(sandboxes).forEach(function (name) {
    var frame = document.createElement('iframe');
    if (sandboxes[name] !== null) frame.setAttribute('sandbox', sandboxes[name]);
    frame.src = '/child?frame=' + name;
    document.body.appendChild(frame);
  });
})();
"""


class SandboxedFrameTest(DesktopTestCase):
    SCRIPT = SANDBOXED_FRAMES

    def test_a_frame_sandboxed_into_an_opaque_origin_gets_no_command(self):
        out = self.start(report="frames")
        workbench = "http://127.0.0.1:%d" % self.workbench.port
        platform = {"ok": True, "value": "linux"}
        self.assertEqual(out["top"], platform)
        self.assertEqual(out["plain"], {"origin": workbench, "got": platform})
        self.assertEqual(out["sameOrigin"], {"origin": workbench, "got": platform})
        self.assertEqual(out["scripts"], {
            "origin": "null",
            "got": {"ok": False, "error": "Command plugin:os|platform not allowed by ACL"}})


if __name__ == "__main__":
    unittest.main()
