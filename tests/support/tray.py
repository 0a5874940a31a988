"""A tray host for tests: the test StatusNotifierWatcher (peers/sni_watcher.py) on the
session's bus, owning the watcher name before the program starts."""

from harness import wait_for
from peer import Peer


def start_tray_host(session, host=True):
    """A watcher that says a tray host is registered (host=False: one that says none is, as on a
    desktop without a tray). With a host, closing the main window hides it instead of quitting."""
    peer = Peer(session, "sni_watcher.py", "--own-watcher", *([] if host else ["--no-host"]))
    peer.expect("watcher-owned")
    return peer


def wait_host_known(peer, app, answer=None):
    """Waits until the program has asked the watcher whether a host is registered (and got
    `answer`, when given), and has taken the answer in.

    The program reads the answer on its main loop some time after the watcher gave it. A call
    that the watcher makes to the program's tray item afterwards is handled on that loop after the
    answer, so its reply says that the answer is in."""
    asked = peer.expect("host-asked", lambda e: e["pid"] == app.pid and
                        (answer is None or e["answer"] == answer))
    wait_for(lambda: "registered" in peer.seen, what="the tray item's registration")
    peer.request("props", "props")
    return asked
