"""A damaged installation in the real program: a copy of the program that cannot find its web
extension says so, on standard error in one line and in its window in both languages, and its
page's calls fail with a text that says why instead of a TypeError."""

import os
import re
import shutil
import time
import unittest

from desktop import install_program, shown_text
from harness import APP, DesktopTestCase, pending_output, wait_for

DAMAGED = ("QUILLET is damaged",
           "Part of the program is missing. Reinstall QUILLET, then start it again.",
           "QUILLET 已损坏",
           "程序的一部分缺失。请重新安装 QUILLET，然后再次启动。")


# A GLib log record ("(name:pid): Gtk-WARNING **: ...", its continuation lines indented): what the
# libraries say about the machine (a locale it lacks), not the program.
GLIB_LOG = re.compile(r"^\(.*:\d+\): [\w-]+-\w+ \*\*: ")


def own_lines(stderr):
    """The program's own lines of its standard error, without the libraries' log records."""
    return [line for line in stderr.splitlines()
            if line.strip() and not line.startswith("\t") and not GLIB_LOG.match(line)]


class DamagedInstallationTest(DesktopTestCase):
    def start_copy_without_extension(self):
        """Starts a copy of the program in an application folder of its own, laid out as
        installed but without the web extension."""
        folder = os.path.join(self.session.root, "damaged")
        copy = install_program(APP, folder)
        shutil.rmtree(os.path.join(folder, "lib", "quillet-desktop", "web-extensions"))
        self.session.app = self.session.spawn([copy])
        [wid] = self.session.wait_visible()
        return wid

    def test_the_window_and_standard_error_say_that_the_installation_is_damaged(self):
        wid = self.start_copy_without_extension()
        text = wait_for(lambda: (lambda t: t if DAMAGED[0] in t else None)(
            shown_text(self.session, wid)), timeout=60, interval=0.5, what="the damaged card")
        for line in DAMAGED:
            self.assertIn(line, text)
        for other in ("Connecting", "Can't reach QUILLET", "Choose your region"):
            self.assertNotIn(other, text)
        # The page could ask the program nothing: no probe, no workbench.
        self.assertEqual(self.workbench.requests, [])
        time.sleep(1)  # anything more the program had to say
        errors = pending_output(self.session.app)
        self.assertIsNone(self.session.app.poll(), "the program keeps running: " + errors)
        self.assertEqual(len(own_lines(errors)), 1, errors)


if __name__ == "__main__":
    unittest.main()
