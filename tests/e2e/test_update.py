"""The start-up update of the real program, installed as the release archive lays it out and
updated in place by a loopback HTTPS update service (a CA that only this build variant trusts, a
package signed with minisign).

An archive install updates itself whatever its folder is named, and launch at login keeps naming
the program's path after the update; a system package's layout and a build folder ask nothing.
An update that cannot be written whole (a small tmpfs in this test's own mount namespace), or
whose program cannot run or names another version, changes nothing and says why on stderr. What
an interrupted update left is repaired at the next start.

The key, the CA and the service's certificate are made at configure time (tests/e2e/CMakeLists.txt)
and only read here: every case has its own folders, and as root its own network namespace for the
service's fixed port."""

import base64
import glob
import http.server
import io
import os
import shutil
import ssl
import subprocess
import tarfile
import tempfile
import threading
import time
import unittest

from desktop import program_libraries
from harness import IDENTIFIER, DesktopTestCase, pending_output, wait_for
from peer import Peer

APP = os.environ.get("QUILLET_E2E_APP_UPDATE", "")
UPDATE_DIR = os.environ.get("QUILLET_E2E_UPDATE_DIR", "")
UPDATE_PORT = 47819
MANIFEST_PATH = "/downloads/desktop/latest.json"
PACKAGE_PATH = "/quillet-desktop-1.0.1.tar.gz"
RELEASE_MARKER = "share/quillet-desktop/release-archive"
CURRENT = "1.0.0"
NEXT = "1.0.1"
NOT_INSTALLED = "the update to %s was not installed: " % NEXT


def run(*argv):
    subprocess.run(argv, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


class UpdateService:
    """The update service on 127.0.0.1: serves files by path and records what it was asked."""

    def __init__(self):
        self.files = {}
        self.requests = []
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                service.requests.append(self.path)
                status, body = service.files.get(self.path, (404, b""))
                self.send_response(status)
                if status != 204:
                    self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                try:
                    self.wfile.write(body)
                except OSError:
                    pass  # a client that refused the announced length hangs up

        http.server.ThreadingHTTPServer.allow_reuse_address = True
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", UPDATE_PORT), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(UPDATE_DIR, "server.pem"),
                                os.path.join(UPDATE_DIR, "server.key"))
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self, path):
        return "https://127.0.0.1:%d%s" % (UPDATE_PORT, path)

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


_programs = {}


def program(version):
    """The program's bytes, stripped as in the release archive, saying it is `version` (the
    build's version text, patched in place)."""
    if version not in _programs:
        folder = tempfile.mkdtemp(prefix="quillet-e2e-strip-")
        try:
            stripped = os.path.join(folder, "quillet-desktop")
            run("strip", "-o", stripped, APP)
            with open(stripped, "rb") as f:
                data = f.read()
        finally:
            shutil.rmtree(folder)
        assert len(version) == len(CURRENT) and CURRENT.encode() in data
        _programs[version] = data.replace(CURRENT.encode(), version.encode())
    return _programs[version]


_libraries = {}


def libraries():
    """The program's libraries (its GUI module, the bridge's web-process extension), stripped as
    in the release archive, as {path in the application folder: (bytes, mode)}."""
    if not _libraries:
        folder = tempfile.mkdtemp(prefix="quillet-e2e-strip-")
        try:
            for name, source in program_libraries(APP).items():
                stripped = os.path.join(folder, os.path.basename(name))
                run("strip", "-o", stripped, source)
                with open(stripped, "rb") as f:
                    _libraries[name] = (f.read(), os.stat(source).st_mode & 0o777)
        finally:
            shutil.rmtree(folder)
    return dict(_libraries)


def app_files(version, program_bytes=None, program_mode=0o755, marker=True, extra=None):
    """An application folder as the release archive holds it: {path: (bytes, mode)}."""
    files = {"bin/quillet-desktop": (program(version) if program_bytes is None else program_bytes,
                                     program_mode),
             "share/version": (version.encode(), 0o644)}
    files.update(libraries())
    if marker:
        files[RELEASE_MARKER] = (b"release archive\n", 0o644)
    files.update(extra or {})
    return files


def install(folder, files):
    for name, (data, mode) in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, mode)


def package(files):
    """The release archive of `files`: one top-level folder quillet-desktop/."""
    out = io.BytesIO()
    folders = set()
    for name in files:
        parts = name.split("/")[:-1]
        folders.update("/".join(parts[:depth]) for depth in range(1, len(parts) + 1))
    with tarfile.open(fileobj=out, mode="w:gz") as tar:
        for folder in [""] + sorted(folders):
            info = tarfile.TarInfo("quillet-desktop/" + folder if folder else "quillet-desktop")
            info.type, info.mode = tarfile.DIRTYPE, 0o755
            tar.addfile(info)
        for name, (data, mode) in sorted(files.items()):
            info = tarfile.TarInfo("quillet-desktop/" + name)
            info.size, info.mode = len(data), mode
            tar.addfile(info, io.BytesIO(data))
    return out.getvalue()


def sign(root, data, version):
    """Base64 text of the minisign signature of `data`, made with the build's test key."""
    path = os.path.join(root, "package.tar.gz")
    with open(path, "wb") as f:
        f.write(data)
    run("minisign", "-S", "-s", os.path.join(UPDATE_DIR, "release.key"), "-m", path,
        "-x", path + ".minisig", "-t", "timestamp:1\tversion:" + version)
    with open(path + ".minisig", "rb") as f:
        return base64.b64encode(f.read()).decode()


def read(path):
    with open(path) as f:
        return f.read()


def version_of(executable):
    return subprocess.run([executable, "--version"], capture_output=True, text=True,
                          timeout=30).stdout.strip()


def own_mount_namespace():
    """Whether this test runs as root in a mount namespace of its own (contained.py gives it one
    and says so), where a mount is seen by nothing else on the machine."""
    return os.geteuid() == 0 and "mount" in os.environ.get(
        "QUILLET_TEST_OWN_NAMESPACES", "").split(",")


@unittest.skipUnless(APP and UPDATE_DIR,
                     "the update build variant needs minisign and openssl at configure time")
class UpdateTest(DesktopTestCase):
    def setUp(self):
        super().setUp()
        self.service = UpdateService()
        self.addCleanup(self.service.stop)
        self.apps = os.path.join(self.session.root, "apps")
        os.makedirs(self.apps)
        self.stderr = ""

    def offer(self, files):
        """Offers version 1.0.1 as a signed package of `files`."""
        data = package(files)
        self.service.files[PACKAGE_PATH] = (200, data)
        self.service.files[MANIFEST_PATH] = (200, (
            '{"version":"%s","url":"%s","signature":"%s"}'
            % (NEXT, self.service.url(PACKAGE_PATH), sign(self.session.root, data, NEXT))
        ).encode())
        return data

    def start_program(self, executable):
        self.stderr = ""
        self.session.app = self.session.spawn([executable])
        return self.session.app

    def said(self):
        """What the program wrote on stderr so far."""
        self.stderr += pending_output(self.session.app)
        return self.stderr

    def refusal(self):
        """The line in which the program says why it did not install the offered update."""
        wait_for(lambda: NOT_INSTALLED in self.said(), timeout=90, what="the update's refusal")
        return next(line for line in self.stderr.splitlines() if NOT_INSTALLED in line)

    def beside(self, app):
        return sorted(os.listdir(os.path.dirname(app)))

    def test_an_archive_install_of_any_name_updates_itself(self):
        # Unpacked and renamed: the folder's name is the user's choice.
        app = os.path.join(self.apps, "QUILLET")
        executable = os.path.join(app, "bin", "quillet-desktop")
        install(app, app_files(CURRENT))
        self.offer(app_files(NEXT))
        tray = Peer(self.session, "sni_watcher.py")
        tray.expect("ready")
        tray.request("own_watcher", "watcher-owned")
        self.start_program(executable)
        tray.expect("registered", timeout=30)

        marker = os.path.join(app, "share", "version")
        wait_for(lambda: read(marker) == NEXT, timeout=90, what="the installed update")
        self.assertEqual(version_of(executable), "QUILLET " + NEXT)
        self.assertTrue(os.path.isfile(os.path.join(app, RELEASE_MARKER)))
        wait_for(lambda: self.beside(app) == ["QUILLET"], what="the temporary folder's removal")
        self.assertEqual(self.service.requests, [MANIFEST_PATH, PACKAGE_PATH])
        self.assertNotIn(NOT_INSTALLED, self.said())

        # The running program was replaced under it; launch at login still names its path.
        entry = os.path.join(self.session.config, "autostart", IDENTIFIER + ".desktop")
        tray.request("click", "clicked", label="Launch at login")
        wait_for(lambda: os.path.exists(entry), what="autostart entry")
        with open(entry) as f:
            exec_lines = [line for line in f.read().splitlines() if line.startswith("Exec=")]
        self.assertEqual(exec_lines, ['Exec="%s" --autostart' % executable])

    def test_a_system_package_or_a_build_folder_asks_nothing(self):
        # The .deb's layout under a prefix: no release archive marker.
        usr = os.path.join(self.apps, "root", "usr")
        install(usr, app_files(CURRENT, marker=False, extra={
            "share/applications/%s.desktop" % IDENTIFIER: (b"[Desktop Entry]\n", 0o644),
            "share/doc/quillet-desktop/copyright": (b"copyright\n", 0o644)}))
        self.offer(app_files(NEXT))
        for name, executable in (("deb", os.path.join(usr, "bin", "quillet-desktop")),
                                 ("build folder", APP)):
            with self.subTest(name):
                self.start_program(executable)
                self.report("loaded")  # started, and its page reached the workbench
                time.sleep(3)
                self.assertEqual(self.service.requests, [])
                self.assertEqual(self.session.stop_app(), 0)
        self.assertEqual(version_of(os.path.join(usr, "bin", "quillet-desktop")),
                         "QUILLET " + CURRENT)

    def test_a_package_that_does_not_fit_changes_nothing(self):
        if not own_mount_namespace():
            self.skipTest("needs root in a mount namespace of its own (as contained.py runs it)")
        # The installed copy on a tmpfs with 1.5 MiB to spare.
        files = app_files(CURRENT)
        used = sum((len(data) + 4095) // 4096 * 4096 for data, _ in files.values())
        small = os.path.join(self.apps, "small")
        os.mkdir(small)
        run("mount", "-t", "tmpfs", "-o", "size=%dk" % (used // 1024 + 64 + 1536), "tmpfs", small)
        self.addCleanup(run, "umount", "-l", small)
        app = os.path.join(small, "QUILLET")
        executable = os.path.join(app, "bin", "quillet-desktop")
        install(app, files)

        cases = [
            # Announced longer than the free space: not downloaded.
            ("announced length", os.urandom(3 << 20), lambda size: size > (2 << 20)),
            # Small, but unpacks to far more than the free space: not unpacked.
            ("unpacked size", bytes(12 << 20), lambda size: size < (1 << 20)),
        ]
        for name, filler, fits_case in cases:
            with self.subTest(name):
                data = self.offer(app_files(NEXT, extra={"share/filler": (filler, 0o644)}))
                self.assertTrue(fits_case(len(data)), len(data))
                self.service.requests.clear()
                self.start_program(executable)
                line = self.refusal()
                self.assertIn(NOT_INSTALLED + "there is not room enough in %s: the update needs "
                              % small, line)
                self.assertEqual(self.service.requests, [MANIFEST_PATH, PACKAGE_PATH])
                self.assertEqual(version_of(executable), "QUILLET " + CURRENT)
                self.assertEqual(read(os.path.join(app, "share", "version")), CURRENT)
                self.assertEqual(self.beside(app), ["QUILLET"])
                self.assertIsNone(self.session.app.poll())
                self.assertEqual(self.session.stop_app(), 0)

    def test_a_program_that_cannot_run_or_names_another_version_is_refused(self):
        app = os.path.join(self.apps, "Quillet App")
        executable = os.path.join(app, "bin", "quillet-desktop")
        install(app, app_files(CURRENT))
        cases = [
            ("not executable", app_files(NEXT, program_mode=0o644),
             "could not be started: Permission denied"),
            # What a write that failed unseen used to leave: the right size, all zeros.
            ("all zeros", app_files(NEXT, program_bytes=bytes(len(program(NEXT)))),
             "could not be started: Exec format error"),
            ("another version", app_files(NEXT, program_bytes=program(CURRENT)),
             "the new program says it is version %s, not the offered %s" % (CURRENT, NEXT)),
        ]
        for name, files, reason in cases:
            with self.subTest(name):
                self.offer(files)
                self.start_program(executable)
                self.assertIn(reason, self.refusal())
                self.assertEqual(version_of(executable), "QUILLET " + CURRENT)
                self.assertEqual(self.beside(app), ["Quillet App"])
                self.assertEqual(self.session.stop_app(), 0)

    def test_the_next_start_removes_what_an_interrupted_update_left(self):
        app = os.path.join(self.apps, "quillet-desktop")
        executable = os.path.join(app, "bin", "quillet-desktop")
        install(app, app_files(CURRENT))
        # One update was cut after its unpacking, another after its swap (the previous
        # application directory is still aside).
        cut = os.path.join(self.apps, ".quillet-update-Ab12Cd", "quillet-desktop", "bin")
        aside = os.path.join(self.apps, ".quillet-update-Ef34Gh", "previous", "bin")
        for folder in (cut, aside):
            os.makedirs(folder)
            with open(os.path.join(folder, "quillet-desktop"), "w") as f:
                f.write("left over")
        self.service.files[MANIFEST_PATH] = (204, b"")
        self.start_program(executable)
        wait_for(lambda: MANIFEST_PATH in self.service.requests, timeout=30,
                 what="the update check")
        self.assertEqual(glob.glob(os.path.join(self.apps, ".quillet-update-*")), [])
        self.assertEqual(version_of(executable), "QUILLET " + CURRENT)
        self.assertIsNone(self.session.app.poll())


if __name__ == "__main__":
    unittest.main()
