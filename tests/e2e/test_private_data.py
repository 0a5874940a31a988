"""The program started without an environment (as a service or `env -i` starts it, with only the
display and the session bus): its cookies, storage and cache land in the home directory the
password database gives the user, in folders only the user can open, and never under /tmp.

The user's real home is not touched: the program runs in a mount namespace of its own where an
empty folder of the test is mounted over it."""

import os
import pwd
import stat
import subprocess
import unittest

from harness import APP, IDENTIFIER, DesktopTestCase, wait_for

PAGE = """
document.cookie = 'session=e2e-private-cookie; max-age=3600; path=/';
localStorage.setItem('e2e', 'private');
report('loaded', document.cookie);
"""


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


class PrivateDataTest(DesktopTestCase):
    SCRIPT = PAGE

    def setUp(self):
        self.home = pwd.getpwuid(os.getuid()).pw_dir
        if not os.path.isabs(self.home) or os.path.realpath(self.home) == "/":
            self.skipTest("the password database gives no home of its own here")
        probe = subprocess.run(["unshare", "-m", "true"], capture_output=True)
        if probe.returncode != 0:
            self.skipTest("no mount namespace can be made here")
        self.shared = os.path.join("/tmp", IDENTIFIER)
        if os.path.lexists(self.shared):
            self.skipTest(self.shared + " exists already; it is not this test's to remove")
        # Without XDG_RUNTIME_DIR the single-instance guard lives in a private folder under /tmp;
        # what the run adds there is removed afterwards.
        self.guard_dir = os.path.join("/tmp", "quillet-%d" % os.getuid())
        self.guard_files = [os.path.join(self.guard_dir, IDENTIFIER + ext)
                            for ext in (".sock", ".lock")]
        self.guard_before = {p for p in [self.guard_dir] + self.guard_files if os.path.lexists(p)}
        self.addCleanup(self.remove_guard)
        super().setUp()

    def remove_guard(self):
        for path in self.guard_files:
            if path not in self.guard_before and os.path.lexists(path):
                os.unlink(path)
        if self.guard_dir not in self.guard_before and os.path.isdir(self.guard_dir):
            try:
                os.rmdir(self.guard_dir)
            except OSError:
                pass  # someone else's guard is in it now

    def start_without_environment(self, stand_in_home):
        script = ('mount --bind "$1" "$2" && '
                  'exec env -i DISPLAY="$3" DBUS_SESSION_BUS_ADDRESS="$4" "$5"')
        argv = ["unshare", "-m", "--propagation", "private", "--", "/bin/sh", "-c", script, "sh",
                stand_in_home, self.home, self.session.display, self.session.bus_address, APP]
        self.session.app = self.session.spawn(argv)
        return self.session.app

    def test_website_data_is_private_in_the_password_databases_home(self):
        stand_in = os.path.join(self.session.root, "passwd-home")
        os.mkdir(stand_in, 0o700)
        self.start_without_environment(stand_in)
        self.assertEqual(self.report("loaded"), "session=e2e-private-cookie")

        data = os.path.join(stand_in, ".local", "share", IDENTIFIER)
        cache = os.path.join(stand_in, ".cache", IDENTIFIER)
        cookies = os.path.join(data, "cookies.sqlite")
        wait_for(lambda: os.path.exists(cookies), what="the cookie store in " + data)
        self.assertEqual(self.session.stop_app(), 0)

        stored = b""
        for name in os.listdir(data):
            if name.startswith("cookies.sqlite"):
                with open(os.path.join(data, name), "rb") as f:
                    stored += f.read()
        self.assertIn(b"e2e-private-cookie", stored)
        for folder in (data, cache, os.path.join(stand_in, ".config", IDENTIFIER),
                       os.path.join(stand_in, ".local"), os.path.join(stand_in, ".local", "share"),
                       os.path.join(stand_in, ".cache")):
            self.assertTrue(os.path.isdir(folder), folder)
            self.assertEqual(oct(mode(folder)), oct(0o700), folder)
        self.assertFalse(os.path.lexists(self.shared), "website data was written to /tmp")


if __name__ == "__main__":
    unittest.main()
