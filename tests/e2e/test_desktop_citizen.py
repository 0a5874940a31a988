"""The program as the desktop around it sees it: its window belongs to its installed desktop entry,
Ctrl+Q quits, closing quits when there is no tray to come back from and hides when there is one,
a saved place that no longer fits the screen comes back on it with its frame, a maximised window
comes back to its normal size under window managers that tell a maximise in either order
(openbox says the window is maximised before it resizes it, xfwm4 after), --version and --help
answer without starting anything, an unknown option is named and passed over, and a start
without a display ends with its reason and status 1."""

import os
import re
import shutil
import socket
import subprocess
import tempfile
import unittest

from desktop import close_window
from harness import APP, IDENTIFIER, DesktopTestCase, wait_for
from tray import start_tray_host, wait_host_known

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ENTRY_TEMPLATE = os.path.join(SOURCE, "packaging", "quillet-desktop.desktop.in")
# The icons as the install rules lay them out: (file in icons/, hicolor size folder).
ICONS = [("32x32.png", "32x32"), ("128x128.png", "128x128"), ("128x128@2x.png", "256x256")]
SCREEN = (1600, 1000)  # the test X server's screen
MINIMUM = (960, 600)  # the main window's minimum size


def install_entry(session):
    """Installs the desktop entry and icons into the session's XDG_DATA_HOME the way the install
    rules do for this build's identifier; returns the entry's path."""
    data = session.env["XDG_DATA_HOME"]
    apps = os.path.join(data, "applications")
    os.makedirs(apps, exist_ok=True)
    with open(ENTRY_TEMPLATE) as f:
        text = f.read().replace("@QUILLET_EXEC@", APP).replace("@QUILLET_IDENTIFIER@", IDENTIFIER)
    path = os.path.join(apps, IDENTIFIER + ".desktop")
    with open(path, "w") as f:
        f.write(text)
    for name, size in ICONS:
        folder = os.path.join(data, "icons", "hicolor", size, "apps")
        os.makedirs(folder, exist_ok=True)
        shutil.copyfile(os.path.join(SOURCE, "icons", name), os.path.join(folder, IDENTIFIER + ".png"))
    return path


def entry_fields(path):
    fields = {}
    with open(path) as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                key, value = line.rstrip("\n").split("=", 1)
                fields[key] = value
    return fields


def xprop(session, wid, prop):
    # -len: xprop cuts long properties (the icons) short by default.
    return subprocess.run(["xprop", "-len", "100000000", "-id", wid, prop], env=session.env,
                          capture_output=True, text=True, check=True).stdout


def frame_extents(session, wid):
    """(left, right, top, bottom) of the window manager's frame around the window."""
    out = wait_for(lambda: re.findall(r"-?\d+", xprop(session, wid, "_NET_FRAME_EXTENTS")),
                   what="frame extents")
    return tuple(int(v) for v in out[-4:])


def window_geometry(session, wid):
    """(x, y, width, height) of the window's client area on the screen."""
    out = subprocess.run(["xwininfo", "-id", wid], env=session.env, capture_output=True,
                         text=True, check=True).stdout
    values = dict(line.strip().split(":", 1) for line in out.splitlines() if ":" in line)
    keys = ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")
    return tuple(int(values[k]) for k in keys)


def maximized(session, wid):
    return "_NET_WM_STATE_MAXIMIZED_VERT" in xprop(session, wid, "_NET_WM_STATE")


def set_maximized(session, wid, on):
    subprocess.run(["wmctrl", "-i", "-r", wid, "-b",
                    ("add" if on else "remove") + ",maximized_vert,maximized_horz"],
                   env=session.env, check=True)


def saved_state(x, y, width, height, maximized=False):
    return {"main": {"x": x, "y": y, "width": width, "height": height, "maximized": maximized,
                     "visible": True, "decorated": True, "fullscreen": False}}


class DesktopCase(DesktopTestCase):
    WINDOW_MANAGER = True

    def start(self, *args):
        super().start(*args)
        [wid] = self.session.wait_visible()
        return wid


class WindowIdentityTest(DesktopCase):
    def test_window_class_and_icon_match_the_installed_entry(self):
        entry = install_entry(self.session)
        wid = self.start()
        wm_class = re.findall(r'"([^"]*)"', xprop(self.session, wid, "WM_CLASS"))
        self.assertEqual(wm_class, [IDENTIFIER, IDENTIFIER])
        fields = entry_fields(entry)
        # Docks match the window's class to StartupWMClass, and the launcher badge names the
        # entry by its file name, application://<identifier>.desktop.
        self.assertEqual(fields["StartupWMClass"], wm_class[1])
        self.assertEqual(os.path.basename(entry), wm_class[0] + ".desktop")
        self.assertEqual(fields["Icon"], IDENTIFIER)
        # The icon comes from the theme, in every size installed.
        sizes = re.findall(r"Icon \((\d+) x (\d+)\)", xprop(self.session, wid, "_NET_WM_ICON"))
        self.assertEqual(sorted({int(w) for w, h in sizes if w == h}), [32, 128, 256])

    def test_without_an_installed_icon_the_window_has_the_built_in_one(self):
        wid = self.start()
        sizes = re.findall(r"Icon \((\d+) x (\d+)\)", xprop(self.session, wid, "_NET_WM_ICON"))
        self.assertEqual(sizes, [("32", "32")])


class QuitTest(DesktopCase):
    def test_ctrl_q_quits_through_the_orderly_exit(self):
        tray = start_tray_host(self.session)
        wid = self.start()
        wait_host_known(tray, self.session.app, True)
        self.session.xdotool("windowactivate", "--sync", wid)
        self.session.xdotool("key", "--clearmodifiers", "ctrl+q")
        self.assertEqual(self.session.app.wait(20), 0)
        self.assertIs(self.session.saved_state()["visible"], True)

    def test_closing_quits_without_a_tray_host_and_hides_with_one(self):
        # (watcher on the bus, what it says of hosts, the program quits)
        cases = [(False, None, True), (True, False, True), (True, True, False)]
        for watcher, host, quits in cases:
            with self.subTest(watcher=watcher, host=host):
                if self.session.app is not None:
                    self.renew_session()
                tray = start_tray_host(self.session, host=host) if watcher else None
                self.start()
                if tray:
                    wait_host_known(tray, self.session.app, host)
                close_window(self.session)
                if quits:
                    self.assertEqual(self.session.app.wait(20), 0)
                    # The window was on screen when it closed: the next start shows it.
                    self.assertIs(self.session.saved_state()["visible"], True)
                else:
                    self.session.wait_hidden()
                    self.assertIsNone(self.session.app.poll())

    def test_a_tray_host_coming_and_going_is_followed(self):
        tray = start_tray_host(self.session, host=False)
        self.start()
        wait_host_known(tray, self.session.app, False)

        # A panel with a tray starts: closing now hides.
        tray.request("host", "host", registered=True)
        wait_host_known(tray, self.session.app, True)
        close_window(self.session)
        self.session.wait_hidden()
        self.assertIsNone(self.session.app.poll())

        # The panel goes away with its watcher: closing quits again.
        status, _ = self.session.run_app()
        self.assertEqual(status, 0)
        self.session.wait_visible()
        tray.request("release_watcher", "watcher-released")
        close_window(self.session)
        self.assertEqual(self.session.app.wait(20), 0)


class PlacementCases:
    """Placement cases, run under each window manager (the classes below)."""

    def test_a_saved_place_off_screen_comes_back_on_screen_with_its_frame(self):
        # (saved x, y, width, height) -> the size it gets
        cases = [((5000, 4000, 1280, 820), (1280, 820)),
                 ((-90000, 2000000000, 40000, 30000), None),
                 ((3000, 200, 100, 100), MINIMUM)]
        for saved, size in cases:
            with self.subTest(saved=saved):
                if self.session.app is not None:
                    self.renew_session()
                self.session.write_state(saved_state(*saved))
                wid = self.start()
                x, y, width, height = window_geometry(self.session, wid)
                left, right, top, bottom = frame_extents(self.session, wid)
                # The whole window, its frame and title bar included, is on the screen (which
                # is all work area here). A window made as large as the screen may be maximised
                # by the window manager (xfwm4 does so): its frame is on the screen all the same.
                self.assertGreaterEqual((x - left, y - top), (0, 0))
                self.assertLessEqual((x + width + right, y + height + bottom), SCREEN)
                if size:
                    self.assertEqual((width, height), size)
                else:
                    self.assertGreaterEqual((width, height), MINIMUM)


class MaximizedPlacementCases:
    """Maximised-window cases, run under each window manager (the classes below)."""

    # The tray's watcher gives the test a call that the program answers on its main loop.
    TRAY_HOST = True

    def wait_normal_size(self, wid, size):
        wait_for(lambda: window_geometry(self.session, wid)[2:] == size,
                 what="the normal size %s back (now %s)" % (size,
                                                              window_geometry(self.session, wid)))

    def quit_and_read_state(self):
        # The X server has sent the program its new size; a call that the program answers on
        # its main loop after that says it has taken the size in before it is asked to end.
        self.wait_host_known()
        self.assertEqual(self.session.stop_app(), 0)
        state = self.session.saved_state()
        return state["width"], state["height"], state["maximized"]

    def test_a_window_restored_maximized_keeps_its_normal_size(self):
        self.session.write_state(saved_state(100, 80, 1000, 700, maximized=True))
        wid = self.start()
        wait_for(lambda: maximized(self.session, wid), what="maximized window")
        set_maximized(self.session, wid, False)
        self.wait_normal_size(wid, (1000, 700))
        self.assertEqual(self.quit_and_read_state(), (1000, 700, False))

    def test_a_window_maximized_at_quit_comes_back_to_its_normal_size_after_a_restart(self):
        wid = self.start()
        self.session.xdotool("windowsize", "--sync", wid, "1000", "650")
        set_maximized(self.session, wid, True)
        wait_for(lambda: maximized(self.session, wid) and
                 window_geometry(self.session, wid)[2:] != (1000, 650), what="maximized window")
        self.session.xdotool("windowactivate", "--sync", wid)
        self.session.xdotool("key", "--clearmodifiers", "ctrl+q")
        self.assertEqual(self.session.app.wait(20), 0)
        state = self.session.saved_state()
        self.assertEqual((state["width"], state["height"], state["maximized"]), (1000, 650, True))

        wid = self.start()
        wait_for(lambda: maximized(self.session, wid), what="maximized window after the restart")
        set_maximized(self.session, wid, False)
        self.wait_normal_size(wid, (1000, 650))
        self.assertEqual(self.quit_and_read_state(), (1000, 650, False))


class PlacementUnderOpenboxTest(PlacementCases, DesktopCase):
    WINDOW_MANAGER = "openbox"


class PlacementUnderXfwm4Test(PlacementCases, DesktopCase):
    WINDOW_MANAGER = "xfwm4"


class MaximizedPlacementUnderOpenboxTest(MaximizedPlacementCases, DesktopCase):
    WINDOW_MANAGER = "openbox"


class MaximizedPlacementUnderXfwm4Test(MaximizedPlacementCases, DesktopCase):
    WINDOW_MANAGER = "xfwm4"


class CommandLineTest(unittest.TestCase):
    def test_version_and_help_answer_without_starting_or_reaching_a_running_copy(self):
        root = tempfile.mkdtemp(prefix="quillet-cli-")
        self.addCleanup(shutil.rmtree, root, True)
        # Where a running copy listens: anything that connects is left waiting in the backlog.
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(listener.close)
        listener.bind(os.path.join(root, IDENTIFIER + ".sock"))
        listener.listen(8)
        listener.setblocking(False)
        # No display and no bus: a program that started would fail.
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": root,
               "XDG_RUNTIME_DIR": root, "XDG_CONFIG_HOME": os.path.join(root, "config")}
        cases = [(["--version"], r"QUILLET \d+\.\d+\.\d+\S*\n"),
                 (["--autostart", "--version"], r"QUILLET \d+\.\d+\.\d+\S*\n"),
                 (["--help"], r"Usage: \S+ .*--autostart.*--help.*--version.*"),
                 (["quillet://open/doc", "--help"], r"Usage: \S+ .*")]
        for args, expected in cases:
            with self.subTest(args=args):
                run = subprocess.run([APP, *args], env=env, capture_output=True, text=True,
                                     timeout=30)
                self.assertEqual((run.returncode, run.stderr), (0, ""))
                self.assertRegex(run.stdout, re.compile("^" + expected + "$", re.S))
                with self.assertRaises(BlockingIOError):
                    listener.accept()
        self.assertFalse(os.path.exists(os.path.join(root, "config")))

    def test_the_program_file_links_no_gui_library(self):
        needed = re.findall(r"\(NEEDED\).*\[(.*)\]",
                            subprocess.run(["readelf", "-d", APP], capture_output=True, text=True,
                                           check=True).stdout)
        self.assertIn("libc.so.6", needed)
        gui = [lib for lib in needed
               if re.match(r"lib(gtk|gdk|webkit|javascriptcore|glib|gobject|gio|soup|X11)", lib)]
        self.assertEqual(gui, [])

    def test_without_a_display_a_start_ends_with_its_reason_and_status_one(self):
        root = tempfile.mkdtemp(prefix="quillet-cli-")
        self.addCleanup(shutil.rmtree, root, True)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": root,
               "XDG_RUNTIME_DIR": root, "XDG_CONFIG_HOME": os.path.join(root, "config"),
               "XDG_DATA_HOME": os.path.join(root, "data"),
               "XDG_CACHE_HOME": os.path.join(root, "cache")}
        run = subprocess.run([APP, "--bogus", "quillet://open/doc", "--autostart", "-x"], env=env,
                             capture_output=True, text=True, timeout=60)
        # An orderly end: no abort (status 134, a core dump), and the socket taken away.
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertEqual(run.stderr.splitlines(), [
            "unknown option --bogus; see --help",
            "unknown option -x; see --help",
            "error while building QUILLET desktop: cannot open the display"])
        self.assertEqual(run.stdout, "")
        self.assertFalse(os.path.exists(os.path.join(root, IDENTIFIER + ".sock")))


if __name__ == "__main__":
    unittest.main()
