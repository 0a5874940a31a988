#!/usr/bin/python3
"""The release packaging of the build in QUILLET_BUILD_DIR, as a packager and a user meet it.

    QUILLET_BUILD_DIR=build QUILLET_SOURCE_DIR=. QUILLET_IDENTIFIER=... test_packaging.py [Group]
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD = os.environ.get("QUILLET_BUILD_DIR", "")
SOURCE = os.environ.get("QUILLET_SOURCE_DIR", "")
IDENTIFIER = os.environ.get("QUILLET_IDENTIFIER", "")


def run(*argv, **kwargs):
    proc = subprocess.run(argv, capture_output=True, text=True, **kwargs)
    if proc.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (" ".join(argv), proc.returncode,
                                                        proc.stdout, proc.stderr))
    return proc.stdout


def sections(path):
    """Names of the ELF sections of a file."""
    return set(re.findall(r"\]\s+(\.\S+)", run("readelf", "-S", "-W", path)))


def install(prefix, strip):
    run("cmake", "--install", BUILD, "--component", "app", "--prefix", prefix,
        *(["--strip"] if strip else []))


def readme_menu_steps():
    """The shell steps of packaging/README.md that give an archive install its menu entry."""
    with open(os.path.join(SOURCE, "packaging", "README.md")) as f:
        text = f.read()
    section = text.split("## Menu entry of an archive install", 1)[1]
    return section.split("```sh\n", 1)[1].split("```", 1)[0]


class DebTest(unittest.TestCase):
    """The .deb that cpack makes of this build."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="quillet-deb-")
        run("cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
            "-B", cls.dir)
        debs = [f for f in os.listdir(cls.dir) if f.endswith(".deb")]
        assert len(debs) == 1, debs
        cls.deb = os.path.join(cls.dir, debs[0])
        cls.root = os.path.join(cls.dir, "root")
        run("dpkg-deb", "-x", cls.deb, cls.root)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_lintian_finds_no_error_warning_or_missing_hardening(self):
        proc = subprocess.run(["lintian", "--fail-on", "error,warning", "--display-info",
                               "--no-tag-display-limit", self.deb],
                              capture_output=True, text=True)
        tags = [line for line in proc.stdout.splitlines() if re.match(r"[EWI]: ", line)]
        self.assertEqual(proc.returncode, 0, "\n".join(tags) + proc.stderr)
        self.assertEqual([t for t in tags if "hardening-" in t], [])

    def test_executable_is_hardened_and_stripped(self):
        for path in ("usr/bin/quillet-desktop",
                     "usr/lib/quillet-desktop/gui/libquillet-desktop-gui.so"):
            with self.subTest(path=path):
                exe = os.path.join(self.root, path)
                header = run("readelf", "-h", "-l", "-d", "-W", exe)
                self.assertRegex(header, r"Type:\s+DYN")  # position-independent
                self.assertIn("GNU_RELRO", header)
                self.assertRegex(header, r"\(FLAGS_1\).*\bNOW\b")
                symbols = run("readelf", "--dyn-syms", "-W", exe)
                self.assertIn("__stack_chk_fail", symbols)
                self.assertRegex(symbols, r"__\w+_chk\b(?<!__stack_chk)")  # fortified libc calls
                self.assertFalse({".symtab", ".debug_info"} & sections(exe))

    def test_package_documents_itself(self):
        doc = os.path.join(self.root, "usr", "share", "doc", "quillet-desktop")
        self.assertTrue(os.path.isfile(os.path.join(doc, "copyright")))
        changelog = run("sh", "-c", 'gzip -dc "$1" | head -1', "sh",
                        os.path.join(doc, "changelog.gz"))
        version = run("dpkg-deb", "-f", self.deb, "Version").strip()
        self.assertEqual(changelog.split()[:2], ["quillet-desktop", "(%s)" % version])
        man = os.path.join(self.root, "usr", "share", "man", "man1", "quillet-desktop.1.gz")
        page = run("sh", "-c", 'MANWIDTH=80 man -l "$1" 2>&1', "sh", man)
        for option in ("--autostart", "--help", "--version"):
            self.assertIn(option, page.replace("\u2010", "-"))
        description = run("dpkg-deb", "-f", self.deb, "Description").splitlines()
        self.assertEqual(description[0], "QUILLET agent desktop app")
        self.assertGreater(len(description), 3)

    def test_desktop_entry_runs_the_installed_program(self):
        entry = os.path.join(self.root, "usr", "share", "applications", IDENTIFIER + ".desktop")
        with open(entry) as f:
            text = f.read()
        self.assertIn("\nExec=/usr/bin/quillet-desktop %u\n", text)
        self.assertIn("\nIcon=%s\n" % IDENTIFIER, text)
        run("desktop-file-validate", entry)


class InstallTest(unittest.TestCase):
    """`cmake --install` into an application folder, the way the release archive is made."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quillet-install-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.app = os.path.join(self.dir, "opt", "quillet-desktop")

    def test_strip_leaves_no_symbols_or_debug_information(self):
        install(self.app, strip=True)
        for path in ("bin/quillet-desktop", "lib/quillet-desktop/gui/libquillet-desktop-gui.so",
                     "lib/quillet-desktop/web-extensions/libquillet-bridge.so"):
            with self.subTest(path=path):
                self.assertFalse({".symtab", ".debug_info"} & sections(os.path.join(self.app, path)))

    def test_the_installed_program_loads_its_gui_from_its_own_folder_only(self):
        install(self.app, strip=True)
        exe = os.path.join(self.app, "bin", "quillet-desktop")
        runtime = os.path.join(self.dir, "run")
        os.mkdir(runtime, 0o700)
        # No display: the GUI module, once loaded, ends the start with its reason.
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.dir,
               "XDG_RUNTIME_DIR": runtime}

        def start():
            proc = subprocess.run([exe], env=env, capture_output=True, text=True, timeout=60)
            return proc.returncode, proc.stderr

        self.assertEqual(start(), (1, "error while building QUILLET desktop: cannot open the display\n"))
        libs = os.path.join(self.app, "lib", "quillet-desktop")
        os.chmod(libs, 0o1777)
        self.assertEqual(start(), (1, "error while building QUILLET desktop: refusing to load the "
                                      "program's GUI: %s can be written by other users\n" % libs))

    def test_readme_steps_give_menus_the_entry_and_its_icon(self):
        install(self.app, strip=True)
        data = os.path.join(self.dir, "data")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.dir,
               "XDG_DATA_HOME": data, "XDG_DATA_DIRS": "/usr/share"}
        self.assertEqual(self.menu_lookup(env), "no entry")
        steps = re.sub(r"(?m)^app=.*$", "app='%s'" % self.app, readme_menu_steps())
        run("sh", "-euc", steps, env=env)
        found = self.menu_lookup(env)
        exe = os.path.join(self.app, "bin", "quillet-desktop")
        self.assertEqual(found.split("\n")[0], exe)
        icon = found.split("\n")[1]
        self.assertTrue(os.path.realpath(icon).startswith(self.app + "/share/icons/hicolor/"),
                        icon)

    def menu_lookup(self, env):
        """What a menu finds: the entry's executable and the file of its icon, as GIO and GTK
        look them up."""
        script = """
import gi, sys
gi.require_version("Gtk", "3.0")
from gi.repository import Gio, Gtk
try:
    info = Gio.DesktopAppInfo.new(sys.argv[1] + ".desktop")
except TypeError:
    info = None
if info is None:
    print("no entry")
    sys.exit(0)
print(info.get_executable())
names = info.get_icon().get_names() if info.get_icon() else []
theme = Gtk.IconTheme.new()
found = [theme.lookup_icon(n, 48, 0) for n in names]
print(next((f.get_filename() for f in found if f), "no icon %s" % names))
"""
        return run("/usr/bin/python3", "-c", script, IDENTIFIER, env=env).strip()


if __name__ == "__main__":
    if not (BUILD and SOURCE and IDENTIFIER):
        sys.exit("QUILLET_BUILD_DIR, QUILLET_SOURCE_DIR and QUILLET_IDENTIFIER must be set")
    unittest.main(verbosity=2)
