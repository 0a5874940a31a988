"""A tray host for tests: the test StatusNotifierWatcher (tests/peers/sni_watcher.py) on the
session's bus, owning the watcher name before the program starts."""

from peers.client import Peer


def start_tray_host(session, host=True):
    """A watcher that says a tray host is registered (host=False: one that says none is, as on a
    desktop without a tray). With a host, closing the main window hides it instead of quitting."""
    peer = Peer(session, "sni_watcher.py", "--own-watcher", *([] if host else ["--no-host"]))
    peer.expect("watcher-owned")
    return peer


def wait_host_known(peer, app, answer=None):
    """Waits until the program has asked the watcher whether a host is registered (and got
    `answer`, when given)."""
    return peer.expect("host-asked", lambda e: e["pid"] == app.pid and
                       (answer is None or e["answer"] == answer))
