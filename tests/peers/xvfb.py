"""The X server the program's window talks to in tests and benchmarks: a private Xvfb that picks
its own display number, with no TCP listener."""

import os
import subprocess


def start_xvfb():
    """Starts Xvfb and returns (process, ":N") once it reports its display."""
    r, w = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(w), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
        pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            break
        number += chunk
    os.close(r)
    return proc, ":" + number.decode().strip()
