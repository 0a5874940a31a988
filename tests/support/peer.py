"""Starts a peer program (one of peers/ beside this file, shared with the unit tests) on a
Session's private bus and talks JSON lines with it."""

import json
import os
import queue
import subprocess
import threading
import time

PYTHON = "/usr/bin/python3"
PEERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "peers")


class Peer:
    """One peer process. Every line it prints is kept until a test takes it with expect()."""

    def __init__(self, session, program, *args):
        self.proc = subprocess.Popen(
            [PYTHON, os.path.join(PEERS, program), *args], env=session.env,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # The session ends the process and closes its pipes when the test case closes it.
        session.procs.append(self.proc)
        self.lines = queue.Queue()
        self.backlog = []
        self.seen = set()  # every event kind the peer has printed so far
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            try:
                item = json.loads(line)
                self.seen.add(item.get("event"))
                self.lines.put(item)
            except ValueError:
                self.lines.put({"event": "garbage", "line": line.decode(errors="replace")})
        self.lines.put({"event": "exited"})

    def send(self, cmd, **fields):
        self.proc.stdin.write((json.dumps(dict(fields, cmd=cmd)) + "\n").encode())
        self.proc.stdin.flush()

    def expect(self, event, where=lambda e: True, timeout=20.0):
        """Takes the first line of the given event kind that satisfies `where`; lines that do
        not match stay for later calls. An "error" line or the end of the peer fails the wait."""
        for i, item in enumerate(self.backlog):
            if item["event"] == event and where(item):
                return self.backlog.pop(i)
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("peer %s: no %s event" % (os.path.basename(self.proc.args[1]),
                                                              event))
            try:
                item = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if item["event"] in ("error", "exited", "garbage"):
                stderr = ""
                if item["event"] == "exited":
                    stderr = self.proc.stderr.read().decode(errors="replace")
                raise AssertionError("peer failed while waiting for %s: %r %s" %
                                     (event, item, stderr))
            if item["event"] == event and where(item):
                return item
            self.backlog.append(item)

    def request(self, cmd, reply, timeout=20.0, **fields):
        self.send(cmd, **fields)
        return self.expect(reply, timeout=timeout)
