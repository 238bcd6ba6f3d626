#!/usr/bin/env python3
"""dkr7test in tmux: keys that reach it in one read do what they do one by
one, a mouse chord on the status line leaves the keyboard working, and
Ctrl-Z suspends the program in a shell with job control, fg repaints.

    keys_e2e.py /path/to/dkr7test
"""

import os
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e_lib"))
from dkr7steps import through_start_up  # noqa: E402
from tmuxdrive import Tmux  # noqa: E402
from workdir import board, folder_for, settings, write_file  # noqa: E402

BINARY = None


class KeysTogether(unittest.TestCase):
    def setUp(self):
        self.dir = folder_for(self, "dkr7test-keys-", help_text="Помощь\n")
        write_file(self.dir, "m.txt", settings(clock="virtual") + board(base="0x300", irq=5))

    def run_both_ways(self, keys, check, before=()):
        """The keys one per call, then all in one call, on fresh programs."""
        for together in (False, True):
            with self.subTest(together=together), \
                    Tmux([BINARY, "--sim=m.txt"], cwd=self.dir) as t:
                through_start_up(t)
                t.send(*before)
                if together:
                    t.send_together(*keys)
                else:
                    t.send(*keys)
                check(t)
                t.send("M-x")
                self.assertEqual(t.wait_exit(), 0)

    def test_menu_opens_and_moves(self):
        def check(t):
            # The bar is open on the second submenu: Down opens its box.
            t.send("Down")
            t.wait_for("Настройка прерываний")
            t.send("Escape")
            t.send("Escape")
        self.run_both_ways(["F10", "Right"], check)

    def test_digit_then_esc_ends_the_edit(self):
        def check(t):
            # The edit was cancelled: the value is back and the register
            # windows' own status line shows again.
            s = t.wait_for("F3 read RINT")
            self.assertIn("RDOT:  0000:", s)
        self.run_both_ways(["7", "Escape"], check, before=["Down", "Down"])

    def test_alt_letter_in_the_open_menu(self):
        # In one read, with no idle pass between them, Alt-N was once still
        # bound to the register window's refresh: it closed the menu F10 had
        # opened (the unit test of the dispatcher pins it without timing).
        def check(t):
            t.wait_for("Настройки тестов")
            t.send("Escape")
            t.wait_gone("Настройки тестов")
        self.run_both_ways(["F10", "M-n"], check)

    def test_up_during_an_edit_stays_on_the_line(self):
        # In one read, with no idle pass between them, Up was once still bound
        # to the window: it moved the focus to RDOK mid-edit, and Enter wrote
        # 0000 there.
        def check(t):
            s = t.wait_for("RDOT:  0007:")
            self.assertIn("RDOK:  0000:", s)
        self.run_both_ways(["7", "Up", "Enter"], check, before=["Down"])

    def test_version_box_through_the_menu(self):
        def check(t):
            t.wait_for("Версия 1.0")
            t.send("Enter")
            t.wait_gone("Версия 1.0")
        self.run_both_ways(["F10", "Right", "Right", "Right", "Enter", "Enter"], check)

    def test_no_menu_in_the_middle_of_an_edit(self):
        # Alt-N once opened the settings menu while RDOK still showed the 7:
        # Enter chose the interrupt settings, Up "interrupts on", Enter
        # hooked the interrupt and reset the board.  Now Alt-N goes to the
        # line, which drops it, and Enter ends the edit: 7 is written, Up and
        # Enter do nothing more.
        trace = os.path.join(self.dir, "trace.txt")
        write_file(self.dir, "t.txt",
                   settings(clock="virtual", trace=trace) + board(base="0x300", irq=5))
        keys = ["7", "M-n", "Enter", "Up", "Enter"]
        for together in (False, True):
            with self.subTest(together=together), \
                    Tmux([BINARY, "--sim=t.txt"], cwd=self.dir) as t:
                through_start_up(t)
                if together:
                    t.send_together(*keys)
                else:
                    t.send(*keys[:2])
                    t.wait_for("RDOK:  7")
                    time.sleep(0.3)  # a menu, had one opened, would show by now
                    s = t.screen()
                    self.assertIn("Отмена", s.split("\n")[24], "the edit is still open")
                    self.assertNotIn("Настройка прерываний", s)
                    t.send(*keys[2:])
                s = t.wait_for("RDOK:  0007:")
                t.wait_for("F3 read RINT")
                self.assertNotIn("Настройка прерываний", t.screen())
                t.send("M-x")
                self.assertEqual(t.wait_exit(), 0)
            with open(trace) as f:
                lines = [l.strip() for l in f]
            os.remove(trace)
            self.assertEqual([l for l in lines if l.startswith("out 0x030")],
                             ["out 0x0300 0x0007"])
            # Identified once at start-up; a reset would read it again.
            self.assertEqual(sum(l.startswith("in 0x0304") for l in lines), 1)

    def test_mouse_chord_on_the_status_line_leaves_the_keys_working(self):
        with Tmux([BINARY, "--sim=m.txt"], cwd=self.dir) as t:
            through_start_up(t)
            # Left and right pressed together on "F10 Menu", both released.
            t.send_bytes("\x1b[<0;3;25M\x1b[<2;3;25M\x1b[<0;3;25m\x1b[<2;3;25m")
            t.send("Escape")
            t.send("M-x")
            self.assertEqual(t.wait_exit(), 0)

    def test_ctrl_z_suspends_and_fg_repaints(self):
        with Tmux(["bash", "--norc", "--noprofile", "-i"], cwd=self.dir) as t:
            t.send_bytes(f"PS1='shell> '; {BINARY} --sim=m.txt\r")
            through_start_up(t)
            t.send("C-z")
            s = t.wait_for("Stopped")
            self.assertNotIn("HEX(active)", s)
            t.send_bytes("fg\r")
            t.wait_for("HEX(active)")
            t.wait_for("F3 read RINT")
            t.send("M-x")
            t.wait_for("shell> ")
            t.send_bytes("echo status=$?\r")
            t.wait_for("status=0")


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    if not shutil.which("tmux"):
        print("SKIP: tmux is not installed")
        sys.exit(77)
    unittest.main(verbosity=2)
