"""The terminal backend in tmux, driven as a person would: keys typed, the
screen read back, the terminal state checked after every way out.

    e2e_tmux.py PATH/tvterm_probe
"""

import os
import re
import shlex
import shutil
import signal
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e_lib"))
from probe_log import ProbeLog  # noqa: E402
from tmuxdrive import TerminalNotes, Tmux  # noqa: E402

PROBE = None


def pane_flags(t):
    """Modes of the pane's terminal: alternate screen, cursor shown, mouse
    reporting (standard, button events, any motion, SGR form), cursor keys
    in application mode."""
    return t._tmux("display-message", "-p",
                   "#{alternate_on} #{cursor_flag} #{mouse_standard_flag}"
                   " #{mouse_button_flag} #{mouse_any_flag} #{mouse_sgr_flag}"
                   " #{keypad_cursor_flag}").split()


class Session:
    """The probe in a tmux pane, between two `stty -g` of that pane."""

    def __init__(self, term="screen-256color", width=80, height=25, prefix=""):
        self.dir = tempfile.mkdtemp(prefix="tvterm-tmux-")
        self.log = ProbeLog(os.path.join(self.dir, "log"))
        self.notes = TerminalNotes(self.dir)
        self.t = Tmux(self.notes.around([PROBE, self.log.path], first=prefix), cwd=self.dir,
                      width=width, height=height, env={"TERM": term})

    def wait_log(self, pred, what, timeout=15.0):
        return self.log.wait(pred, what, timeout, seen=lambda: "; screen:\n" + self.t.screen())

    def wait_ready(self):
        self.wait_log(lambda l: any(x.startswith("ready") for x in l), "ready")
        self.t.wait_for("READY")

    def pid(self):
        return self.log.pid()

    def keys(self):
        return self.log.keys()

    def flags(self):
        return pane_flags(self.t)

    def close(self):
        self.t.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class TmuxTest(unittest.TestCase):
    def assert_restored(self, s):
        before, after = s.notes.settings()
        self.assertEqual(after, before, "terminal modes differ after the run")
        # Main screen again, cursor shown, no mouse reporting, cursor keys
        # back in normal mode.
        self.assertEqual(s.flags(), ["0", "1", "0", "0", "0", "0", "0"])

    def check_way_out(self, end, status, prefix=""):
        """`end(session)` makes the running probe end; it must end with
        `status` and leave the terminal as it found it."""
        s = Session(prefix=prefix)
        try:
            s.wait_ready()
            end(s)
            self.assertEqual(s.t.wait_exit(), status)
            self.assert_restored(s)
        finally:
            s.close()

    def test_keys_screen_and_normal_end(self):
        s = Session()
        try:
            s.wait_ready()
            screen = s.t.screen()
            self.assertIn("╔════╗", screen)
            self.assertIn("║Тест║ ░▒▓█ ►◄↑↓", screen)
            self.assertIn("╚════╝", screen)
            self.assertTrue(screen.splitlines()[24].endswith("#"), screen)
            # Yellow on blue, white on red: bright colours of 16.
            esc = s.t.screen_escapes()
            self.assertRegex(esc, r"\x1b\[(?:[0-9;]*;)?(93|38;5;11)(?:;[0-9;]*)?m(\x1b\[[0-9;]*m)*Тест")
            self.assertRegex(esc, r"44")
            # Running: alternate screen, button-event mouse reports in SGR form.
            self.assertEqual(s.flags()[0], "1")
            self.assertEqual(s.flags()[3], "1")
            self.assertEqual(s.flags()[5], "1")

            for k in ["F1", "M-x", "Up", "Down", "Left", "Right", "Home", "End", "PPage",
                      "NPage", "IC", "DC", "Tab", "BTab", "Enter", "BSpace", "F10", "S-F1",
                      "C-Left", "M-1"]:
                s.t.send(k)
            s.t.send("т", literal=True)
            s.t.send("M-т", "M-ч", "Escape")
            expected = ["3B00 0000", "2D00 0008", "4800 0000", "5000 0000", "4B00 0000",
                        "4D00 0000", "4700 0000", "4F00 0000", "4900 0000", "5100 0000",
                        "5200 0000", "5300 0000", "0F09 0000", "0F00 0002", "1C0D 0000",
                        "0E08 0000", "4400 0000", "5400 0002", "7300 0004", "7800 0008",
                        "31E2 0000", "3100 0008", "2D00 0008", "011B 0000"]
            s.wait_log(lambda l: len([x for x in l if x.startswith("key")]) >= len(expected),
                       "all keys")
            self.assertEqual(s.keys(), expected)
            s.t.wait_for("key 011B 0000")

            s.t.send("Q")
            self.assertEqual(s.t.wait_exit(), 0)
            s.t.wait_for("probe done")
            self.assertNotIn("READY", s.t.screen())
            self.assert_restored(s)
        finally:
            s.close()

    def test_stop_and_continue_under_job_control(self):
        d = tempfile.mkdtemp(prefix="tvterm-tmux-")
        log = os.path.join(d, "log")
        t = Tmux(["bash", "--norc", "--noprofile", "-i"], cwd=d,
                 env={"PS1": "PROMPT$ ", "TERM": "screen-256color"})
        try:
            t.wait_for("PROMPT$")
            t.send(f"stty -g > s1; {shlex.quote(PROBE)} {shlex.quote(log)}", "Enter")
            t.wait_for("READY 80x25")
            with open(log) as f:
                pid = int(f.readline().split()[1])
            os.kill(pid, signal.SIGTSTP)
            t.wait_for("Stopped")
            # The shell has the terminal again, as it was.
            self.assertEqual(pane_flags(t), ["0", "1", "0", "0", "0", "0", "0"])
            t.send("stty -g > s2; clear; fg", "Enter")
            t.wait_for("READY 80x25")
            self.assertIn("║Тест║ ░▒▓█ ►◄↑↓", t.screen())
            flags = pane_flags(t)
            self.assertEqual((flags[0], flags[1], flags[3]), ("1", "0", "1"))
            t.send("a")
            t.wait_for("key 1E61 0000")
            t.send("Q")
            t.wait_for("probe done")
            # The shell's answer, not the echo of the typed line: 'SAVED-2'.
            t.send("stty -g > s3; echo SAVED-$((1+1))", "Enter")
            t.wait_for("SAVED-2")
            with open(os.path.join(d, "s1")) as a:
                first = a.read()
            for name in ("s2", "s3"):
                with open(os.path.join(d, name)) as b:
                    self.assertEqual(b.read(), first, name)
            self.assertEqual(pane_flags(t), ["0", "1", "0", "0", "0", "0", "0"])
        finally:
            t.close()
            shutil.rmtree(d, ignore_errors=True)

    def test_sigterm_restores_and_ends_with_its_status(self):
        self.check_way_out(lambda s: os.kill(s.pid(), signal.SIGTERM), 128 + signal.SIGTERM)

    def test_sighup_restores(self):
        self.check_way_out(lambda s: os.kill(s.pid(), signal.SIGHUP), 128 + signal.SIGHUP)

    def test_signal_ignored_at_start_stays_ignored(self):
        def hup_then_quit(s):
            os.kill(s.pid(), signal.SIGHUP)
            s.t.send("a")
            s.t.wait_for("key 1E61 0000")
            s.t.send("Q")

        self.check_way_out(hup_then_quit, 0, prefix="trap '' HUP; ")

    def test_crash_restores(self):
        # The probe writes through a null pointer.
        self.check_way_out(lambda s: s.t.send("C"), 128 + signal.SIGSEGV)

    def test_abort_restores(self):
        self.check_way_out(lambda s: s.t.send("A"), 128 + signal.SIGABRT)

    def test_exit_without_restore(self):
        # exit(3) with the display still open.
        self.check_way_out(lambda s: s.t.send("E"), 3)

    def test_resize_down_to_tiny_and_back(self):
        s = Session()
        try:
            s.wait_ready()
            s.t.resize(20, 5)
            s.wait_log(lambda l: "resize 20 5" in l, "resize 20 5")
            s.t.wait_for("READY 20x5")
            self.assertIn("║Тест║ ░▒▓█ ►◄↑↓", s.t.screen())
            s.t.resize(100, 30)
            s.wait_log(lambda l: "resize 100 30" in l, "resize 100 30")
            s.t.wait_for("READY 100x30")
            s.t.send("a")
            s.t.wait_for("key 1E61 0000")
            s.t.send("Q")
            self.assertEqual(s.t.wait_exit(), 0)
            self.assert_restored(s)
        finally:
            s.close()

    def test_eight_colour_terminal(self):
        s = Session(term="screen")
        try:
            s.wait_ready()
            esc = s.t.screen_escapes()
            # Bright yellow becomes bold yellow; the frame and text still show.
            self.assertIn("Тест", s.t.screen())
            self.assertRegex(esc, r"\x1b\[(?:[0-9;]*;)?1(?:;[0-9;]*)?m")
            self.assertNotRegex(esc, r"\x1b\[(?:[0-9;]*;)?9[0-7](?:;[0-9;]*)?m")
            s.t.send("Q")
            self.assertEqual(s.t.wait_exit(), 0)
            self.assert_restored(s)
        finally:
            s.close()


if __name__ == "__main__":
    if shutil.which("tmux") is None:
        print("SKIP: tmux is not installed")
        sys.exit(77)
    PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
