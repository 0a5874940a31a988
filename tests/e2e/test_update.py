"""The start-up update of the real program, installed in an application directory of its own and
updated in place by a loopback HTTPS update service (a CA that only this build variant trusts, a
package signed with minisign); what an interrupted update left is repaired at the next start, and
launch at login keeps naming the program's stable path after the update."""

import base64
import glob
import http.server
import io
import os
import shutil
import ssl
import subprocess
import tarfile
import threading
import unittest

from desktop import install_program
from harness import IDENTIFIER, DesktopTestCase, wait_for
from peer import Peer

APP = os.environ.get("QUILLET_E2E_APP_UPDATE", "")
UPDATE_DIR = os.environ.get("QUILLET_E2E_UPDATE_DIR", "")
UPDATE_PORT = 47819
MANIFEST_PATH = "/downloads/desktop/latest.json"


def run(*argv):
    subprocess.run(argv, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


class UpdateService:
    """The update service on 127.0.0.1: answers the manifest path and serves files by path. Its
    CA certificate goes where the program's build variant looks for it."""

    def __init__(self, tls_dir):
        self.files = {}
        self.requests = []
        d = tls_dir + "/"
        with open(d + "ext.cnf", "w") as f:
            f.write("basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\n")
        run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", d + "ca.key", "-out", d + "ca.pem", "-days", "2",
            "-subj", "/CN=quillet-e2e-ca", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        run("openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", d + "server.key", "-out", d + "server.csr", "-subj", "/CN=127.0.0.1")
        run("openssl", "x509", "-req", "-in", d + "server.csr", "-CA", d + "ca.pem", "-CAkey",
            d + "ca.key", "-CAcreateserial", "-out", d + "server.pem", "-days", "2",
            "-extfile", d + "ext.cnf")
        shutil.copyfile(d + "ca.pem", os.path.join(UPDATE_DIR, "ca.pem"))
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
                self.wfile.write(body)

        http.server.ThreadingHTTPServer.allow_reuse_address = True
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", UPDATE_PORT), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(d + "server.pem", d + "server.key")
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self, path):
        return "https://127.0.0.1:%d%s" % (UPDATE_PORT, path)

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def package(version, executable):
    """The release archive: one folder quillet-desktop/ with the program and a version marker."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz") as tar:
        def add(name, data, mode):
            info = tarfile.TarInfo(name)
            info.size, info.mode = len(data), mode
            tar.addfile(info, io.BytesIO(data))
        for folder in ("quillet-desktop", "quillet-desktop/bin", "quillet-desktop/share"):
            info = tarfile.TarInfo(folder)
            info.type, info.mode = tarfile.DIRTYPE, 0o755
            tar.addfile(info)
        with open(executable, "rb") as f:
            add("quillet-desktop/bin/quillet-desktop", f.read(), 0o755)
        add("quillet-desktop/share/version", version.encode(), 0o644)
    return out.getvalue()


def sign(root, data, trusted_comment):
    """Base64 text of the minisign signature of `data`, made with the build's test key."""
    path = os.path.join(root, "package.tar.gz")
    with open(path, "wb") as f:
        f.write(data)
    run("minisign", "-S", "-s", os.path.join(UPDATE_DIR, "release.key"), "-m", path,
        "-x", path + ".minisig", "-t", trusted_comment)
    with open(path + ".minisig", "rb") as f:
        return base64.b64encode(f.read()).decode()


@unittest.skipUnless(APP and UPDATE_DIR, "the update build variant needs minisign at configure time")
class UpdateTest(DesktopTestCase):
    def setUp(self):
        super().setUp()
        tls = os.path.join(self.session.root, "tls")
        os.makedirs(tls)
        self.service = UpdateService(tls)
        self.addCleanup(self.service.stop)
        # The program in an application directory of its own, as the release archive lays it out.
        self.apps = os.path.join(self.session.root, "apps")
        self.app_dir = os.path.join(self.apps, "quillet-desktop")
        self.executable = install_program(APP, self.app_dir)

    def leftovers(self):
        return glob.glob(os.path.join(self.apps, ".quillet-update-*"))

    def test_update_installs_in_place_and_launch_at_login_names_the_stable_path(self):
        data = package("1.0.1", APP)
        signature = sign(self.session.root, data, "timestamp:1\tversion:1.0.1")
        self.service.files["/quillet-desktop-1.0.1.tar.gz"] = (200, data)
        self.service.files[MANIFEST_PATH] = (200, (
            '{"version":"1.0.1","url":"%s","signature":"%s"}'
            % (self.service.url("/quillet-desktop-1.0.1.tar.gz"), signature)).encode())
        tray = Peer(self.session, "sni_watcher.py")
        tray.expect("ready")
        tray.request("own_watcher", "watcher-owned")
        self.session.app = self.session.spawn([self.executable])
        tray.expect("registered", timeout=30)

        marker = os.path.join(self.app_dir, "share", "version")
        wait_for(lambda: os.path.exists(marker), timeout=60, what="the installed update")
        with open(marker) as f:
            self.assertEqual(f.read(), "1.0.1")
        wait_for(lambda: not self.leftovers(), what="the temporary folder's removal")
        self.assertEqual(self.service.requests, [MANIFEST_PATH, "/quillet-desktop-1.0.1.tar.gz"])

        # The running program was replaced under it; launch at login still names its path.
        entry = os.path.join(self.session.config, "autostart", IDENTIFIER + ".desktop")
        tray.request("click", "clicked", label="Launch at login")
        wait_for(lambda: os.path.exists(entry), what="autostart entry")
        with open(entry) as f:
            exec_lines = [line for line in f.read().splitlines() if line.startswith("Exec=")]
        self.assertEqual(exec_lines, ['Exec="%s" --autostart' % self.executable])

    def test_next_start_removes_what_an_interrupted_update_left(self):
        # One update was cut after its unpacking, another after its swap (the previous
        # application directory is still aside).
        cut = os.path.join(self.apps, ".quillet-update-Ab12Cd", "quillet-desktop", "bin")
        aside = os.path.join(self.apps, ".quillet-update-Ef34Gh", "previous", "bin")
        for folder in (cut, aside):
            os.makedirs(folder)
            with open(os.path.join(folder, "quillet-desktop"), "w") as f:
                f.write("left over")
        self.service.files[MANIFEST_PATH] = (204, b"")
        self.session.app = self.session.spawn([self.executable])
        wait_for(lambda: MANIFEST_PATH in self.service.requests, timeout=30,
                 what="the update check")
        self.assertEqual(self.leftovers(), [])
        self.assertTrue(os.path.isfile(self.executable))
        self.assertIsNone(self.session.app.poll())


if __name__ == "__main__":
    unittest.main()
