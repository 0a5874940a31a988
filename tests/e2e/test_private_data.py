"""The program started without an environment (as a service or `env -i` starts it, with only the
display and the session bus): its cookies, storage and cache land in the home directory the
password database gives the user, in folders only the user can open, and never under /tmp.

The user's real home is not touched: the program runs in a mount namespace of its own where an
empty folder of the test is mounted over it, and another over /tmp."""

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
        super().setUp()

    def start_without_environment(self, stand_in_home, stand_in_tmp):
        # In its mount namespace the program also has a /tmp of its own, with the X socket folder
        # and this test's session folder (its bus) carried over: what it would write there (and
        # its single-instance guard, which lives under /tmp without XDG_RUNTIME_DIR) meets no
        # other test.
        carried = [os.path.realpath("/tmp/.X11-unix"), os.path.realpath(self.session.root)]
        carried = [path for path in carried if path.startswith("/tmp/")]
        script = ('mount --bind "$1" "$2" && tmp=$3 display=$4 bus=$5 app=$6 && shift 6 && '
                  'for path; do mkdir -p "$tmp/${path#/tmp/}" && '
                  'mount --bind "$path" "$tmp/${path#/tmp/}" || exit 1; done && '
                  'mount --rbind "$tmp" /tmp && '
                  'exec env -i DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS="$bus" "$app"')
        argv = ["unshare", "-m", "--propagation", "private", "--", "/bin/sh", "-c", script, "sh",
                stand_in_home, self.home, stand_in_tmp, self.session.display,
                self.session.bus_address, APP, *carried]
        self.session.app = self.session.spawn(argv)
        return self.session.app

    def test_website_data_is_private_in_the_password_databases_home(self):
        stand_in = os.path.join(self.session.root, "passwd-home")
        os.mkdir(stand_in, 0o700)
        tmp = os.path.join(self.session.root, "tmp")
        os.mkdir(tmp, 0o1777)
        self.start_without_environment(stand_in, tmp)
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
        self.assertFalse(os.path.lexists(os.path.join(tmp, IDENTIFIER)),
                         "website data was written to /tmp")


if __name__ == "__main__":
    unittest.main()
