#!/usr/bin/env python3
"""dkr7test on the terminal types and sizes a technician meets: linux,
xterm (8 colours), xterm-256color, screen, vt100 work through the start-up
to the register windows and end cleanly; dumb is refused with a clear
message; 1x1 and 300x100 and a storm of resizes neither crash it nor leave
it unable to draw.

    terminals_e2e.py /path/to/dkr7test
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e_lib"))
from dkr7steps import through_one_board_start_up  # noqa: E402
from tmuxdrive import Tmux  # noqa: E402
from workdir import board, folder_for, settings, write_file  # noqa: E402

BINARY = None


def windows_shown(t, rows=25):
    """The screen once the register windows show with the status line on
    the last of `rows` rows."""
    return t.wait_screen(lambda s: "HEX(active)" in s and "F10 Menu" in s.split("\n")[rows - 1],
                         "the register windows and the status line")


class Terminals(unittest.TestCase):
    def setUp(self):
        self.dir = folder_for(self, "dkr7test-terms-", help_text="Помощь\n")
        self.machine = write_file(self.dir, "m.txt",
                                  settings(clock="virtual", audit="on") + board())

    def start(self, term="screen-256color", width=80, height=25):
        return Tmux([BINARY, f"--sim={self.machine}"], cwd=self.dir, width=width,
                    height=height, term=term)

    def through_start_up(self, t, rows=25):
        through_one_board_start_up(t)
        return windows_shown(t, rows)

    def quit(self, t):
        t.send("M-x")
        self.assertEqual(t.wait_exit(), 0)
        self.assertIn("sim-audit: ok", t.wait_for("sim-audit:"))

    def test_terminal_types(self):
        for term in ("linux", "xterm", "xterm-256color", "screen", "vt100"):
            with self.subTest(term=term), self.start(term) as t:
                s = self.through_start_up(t)
                self.assertIn("Тесты", s)
                self.assertIn("F10 Menu", s.split("\n")[24])
                # A menu opens and closes: the keys of this type decode.
                t.send("F10")
                t.send("Enter")
                t.wait_for("Выход")
                t.send("Escape")
                t.wait_gone("Выход")
                self.quit(t)

    def test_a_terminal_that_cannot_position_the_cursor_is_refused(self):
        with self.start("dumb") as t:
            self.assertEqual(t.wait_exit(), 1)
            self.assertIn("dkr7test: terminal type 'dumb' cannot position the cursor",
                          t.screen())

    def test_tiny_and_huge_terminals(self):
        with self.start(width=1, height=1) as t:
            # Nothing to read on one cell, and keys typed unseen do nothing.
            time.sleep(0.5)
            t.send("Enter")
            time.sleep(0.3)
            t.send("Enter")
            time.sleep(0.3)
            t.resize(80, 25)
            self.through_start_up(t)
            windows_shown(t)
            self.quit(t)
        with self.start(width=300, height=100) as t:
            s = self.through_start_up(t, rows=100)
            lines = s.split("\n")
            self.assertIn("Тесты", lines[0])
            self.assertIn("F10 Menu", lines[99])
            self.quit(t)

    def test_resize_storm(self):
        with self.start() as t:
            self.through_start_up(t)
            t.send("F4")  # the loopback test draws all the while
            t.wait_for("Цикл:")
            for i in range(40):
                t.resize(20 + (i * 37) % 200, 5 + (i * 13) % 60)
            t.resize(1, 1)
            t.resize(80, 25)
            # Redrawn whole while the test still runs, not only once it ends.
            # Where the windows end up depends on which of the sizes the
            # program saw; whole means the test window and the status line.
            t.wait_screen(lambda s: "Тест DKR7-PCI" in s and "Цикл:" in s
                          and "F10 Menu" in s.split("\n")[24], "the screen redrawn whole")
            t.send("q")
            t.wait_for("Тест выполнен успешно!")
            s = t.screen().split("\n")
            self.assertIn("F10 Menu", s[24])
            self.quit(t)


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
