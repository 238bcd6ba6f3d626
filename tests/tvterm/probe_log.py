"""What tvterm_probe writes to the log file it is given, a line an event
("ready COLSxROWS", "pid N", "key CODE SHIFT", the mouse's and the resizes'
lines), as the terminal tests read it.

    log = ProbeLog(path)
    lines = log.wait(lambda l: "resize 20 5" in l, "resize 20 5")
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e_lib"))
from waits import wait_until  # noqa: E402


class ProbeLog:
    def __init__(self, path):
        self.path = path

    def lines(self):
        try:
            with open(self.path) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait(self, pred, what, timeout=15.0, meanwhile=None, every=0.05, seen=lambda: ""):
        """The log's lines once pred(lines) holds; `meanwhile` runs before
        each look (reading the terminal, say), `seen` adds to the account of
        a timeout."""
        def matched():
            if meanwhile:
                meanwhile()
            lines = self.lines()
            return [lines] if pred(lines) else None

        return wait_until(matched, timeout,
                          lambda: f"the log to show {what}; log: {self.lines()!r}{seen()}",
                          every)[0]

    def pid(self):
        for x in self.lines():
            if x.startswith("pid "):
                return int(x.split()[1])
        raise AssertionError("no pid in the log")

    def keys(self):
        return [x[4:] for x in self.lines() if x.startswith("key ")]
