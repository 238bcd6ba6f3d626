#!/usr/bin/env python3
"""dkr7test end to end in tmux (80x25) on simulated machines, driven as an
operator would: start-up selection, a register write seen in the port trace
and on the screen, the refresh, menus, exits, odd terminals and odd input.

    dkr7test_e2e.py /path/to/dkr7test
"""

import os
import re
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e_lib"))
from dkr7steps import through_start_up  # noqa: E402
from tmuxdrive import TerminalNotes, Tmux  # noqa: E402
from workdir import board, folder_for, settings  # noqa: E402

BINARY = None

HELP = "Помощь по программе\nвторая строка\n"


def machine(path, trace, boards, clock="real"):
    with open(path, "w") as f:
        f.write(settings(clock=clock, trace=trace) +
                "".join(board(base=f"0x{base:X}", irq=irq, serial=serial)
                        for base, irq, serial in boards))


class Dkr7TestE2E(unittest.TestCase):
    def setUp(self):
        self.dir = folder_for(self, "dkr7test-e2e-", help_text=HELP)
        self.trace = os.path.join(self.dir, "trace.txt")
        self.machine = os.path.join(self.dir, "machine.txt")
        machine(self.machine, self.trace, [(0x300, 5, "00001")])
        self.notes = TerminalNotes(self.dir)

    # The program in a shell that notes the terminal settings before and
    # after, so a test can tell whether the terminal was given back.
    def start(self, *args, width=80, height=25):
        return Tmux(self.notes.around([BINARY, *args]), cwd=self.dir, width=width,
                    height=height)

    def assert_terminal_restored(self):
        before, after = self.notes.settings()
        self.assertEqual(after, before, "terminal settings not restored")

    def trace_lines(self):
        if not os.path.exists(self.trace):
            return []
        with open(self.trace) as f:
            return [l.strip() for l in f if l.strip()]

    def writes(self, base):
        out = []
        for l in self.trace_lines():
            m = re.match(r"out 0x([0-9A-F]{4}) 0x([0-9A-F]+)", l)
            if m and base <= int(m.group(1), 16) < base + 8:
                out.append(l)
        return out

    def test_menu_bar_status_line_menus_and_quit(self):
        with self.start(f"--sim={self.machine}") as t:
            s = through_start_up(t)
            lines = s.split("\n")
            self.assertIn("Тесты", lines[0])
            self.assertIn("О программе", lines[0])
            self.assertIn("F10 Menu", lines[24])
            self.assertIn("Alt-X Exit", lines[24])
            self.assertIn("F3 read RINT", lines[24])
            t.send("F10")
            t.send("Enter")
            t.wait_for("Выход")
            t.send("Right")
            t.wait_for("Настройка прерываний")
            t.send("Right")
            t.wait_for("Просмотр help.txt")
            t.send("Escape")
            t.wait_gone("Просмотр help.txt")
            t.send("M-x")
            self.assertEqual(t.wait_exit(), 0)
            screen = t.screen()
            self.assertNotIn("HEX(active)", screen, "the full screen was not left")
            self.assert_terminal_restored()

    def test_alt_letters_open_the_menus(self):
        with self.start(f"--sim={self.machine}") as t:
            through_start_up(t)
            t.send("M-t")
            t.wait_for("Выход")
            t.send("Escape")
            t.send("M-h")
            t.wait_for("Горячие клавиши")
            t.send("Escape")
            t.send("M-w")
            t.wait_for("Об авторах")
            t.send("Escape")
            # Alt-N belongs to the register windows' refresh there; from
            # the menu bar it opens its submenu.
            t.send("F10")
            t.send("M-n")
            t.wait_for("Настройки тестов")
            t.send("Escape")
            t.wait_gone("Настройки тестов")
            t.send("M-x")
            self.assertEqual(t.wait_exit(), 0)

    def test_sigterm_restores_the_terminal(self):
        with self.start(f"--sim={self.machine}") as t:
            through_start_up(t)
            os.kill(t.wait_program_pid(BINARY), signal.SIGTERM)
            status = t.wait_exit()
            self.assertEqual(status, 128 + signal.SIGTERM)
            self.assert_terminal_restored()

    def test_choose_a_board_write_a_register_and_watch_the_refresh(self):
        machine(self.machine, self.trace, [(0x300, 5, "00001"), (0x400, 11, "00002")])
        with self.start(f"--sim={self.machine}") as t:
            s = t.wait_for("Инициализация")
            self.assertIn("0300               5   00001", s)
            self.assertIn("0400              11   00002", s)
            t.send("0400", literal=True)
            t.send("Enter")
            t.wait_for("Обнаружено устройство:")
            t.send("Enter")
            t.wait_for("HEX(active)")
            t.send("40d0", literal=True)
            # The input register follows through the loopback plug at the
            # next refresh, in both windows.
            t.wait_for("RDIK:  40D0:")
            t.wait_for("RDIK: 0100.0000.1101.0000")
            t.wait_for("RDOK:  40D0:")
            t.send("Down")
            t.send("a", literal=True)
            t.send("Enter")
            t.wait_for("RDIT:  000A:")
            t.send("M-x")
            self.assertEqual(t.wait_exit(), 0)
        # The trace file is complete once the program has ended.
        self.assertEqual(self.writes(0x400), ["out 0x0400 0x40D0", "out 0x0402 0x000A"])
        self.assertEqual(self.writes(0x300), [])
        self.assertIn("in 0x0400 0x40D0", self.trace_lines())

    def test_small_terminal_and_resizes(self):
        with self.start(f"--sim={self.machine}", width=20, height=5) as t:
            time.sleep(0.5)
            t.send("Enter")  # unseen: it does nothing
            time.sleep(0.3)
            for w, h in ((100, 30), (30, 8), (80, 25)):
                t.resize(w, h)
                time.sleep(0.3)
            through_start_up(t)
            t.resize(15, 4)
            time.sleep(0.3)
            t.send("M-x")  # unseen: it does nothing
            time.sleep(0.3)
            self.assertFalse(t.exited())
            t.resize(80, 25)
            t.wait_for("F10 Menu")
            t.send("M-x")
            self.assertEqual(t.wait_exit(), 0)
            self.assert_terminal_restored()

    def test_garbage_and_truncated_escape_sequences_are_ignored(self):
        with self.start(f"--sim={self.machine}") as t:
            through_start_up(t)
            for junk in ("\x1b[", "\x1b[999;999R", "\x1bO", "\x1b[[", "\x1b[1;", "\x1b[?25",
                         "\x1b[<0;1;1"):
                t.send(junk, literal=True)
                time.sleep(0.2)
            time.sleep(0.5)
            t.send("1234", literal=True)
            t.wait_for("RDIK:  1234:")
            t.send("M-x")
            self.assertEqual(t.wait_exit(), 0)
        self.assertEqual(self.writes(0x300), ["out 0x0300 0x1234"])

    def test_pasted_control_sequences_and_strings_type_nothing(self):
        # Terminals' answers and garbage far longer than any key, each pasted
        # with a real key after it: that key starts an edit, nothing else
        # types (their digits once wrote registers).
        st = "\x1b\\"
        junk = [
            "\x1b[" + "1" * 300 + "~",
            "\x1b]52;c;" + "4" * 10000 + "\x07",
            "\x1b]52;c;" + "0" * 10000 + st,
            "\x1bP1$r0;1m" + st + "\x1bP>|tmux 3.3a" + st,
            "\x1b_Gi=31;40D0" + st,
            "\x1b^40D0" + st + "\x1bX40D0" + st,
            "\x1b[11;22\x18" + "\x1b]0;40D0\x18",
        ]
        with self.start(f"--sim={self.machine}") as t:
            through_start_up(t)
            for j in junk:
                with self.subTest(junk=j[:12]):
                    t.paste(j + "7")
                    t.wait_for("RDOK:  7")
                    self.assertIn("Отмена", t.screen().split("\n")[24])
                    t.send("Escape")
                    t.wait_for("F3 read RINT")
                    t.wait_for("RDOK:  0000:")
            # A paste of text still types, plain and bracketed.
            t.paste("40d0")
            t.wait_for("RDIK:  40D0:")
            t.send("Down")
            t.send_bytes("\x1b[200~A\r\x1b[201~")
            t.wait_for("RDIT:  000A:")
            t.send("M-x")
            self.assertEqual(t.wait_exit(), 0)
        self.assertEqual(self.writes(0x300), ["out 0x0300 0x40D0", "out 0x0302 0x000A"])

    def test_a_hanging_eeprom_read_offers_no_keys_it_cannot_honour(self):
        # While a read of the serial EEPROM waits for a key, F10 and Alt-X do
        # nothing (a key only ends the read): the status line offers none,
        # and says what the program waits for.
        waiting = "│ A serial EEPROM does not answer: any key goes on without it"
        with open(self.machine, "w") as f:
            f.write(board(base="0x300", faults="vpd-hang"))
        with self.start(f"--sim={self.machine}") as t:
            s = t.wait_for(waiting)
            self.assertEqual(s.split("\n")[24].strip(), waiting, "status line while waiting")
            self.assertIn("О программе", s)
            for key in ["F10", "M-x"] + ["x"] * 12:
                s = t.screen()
                if "Обнаружены устройства" in s:
                    break
                self.assertEqual(s.split("\n")[24].strip(), waiting, s)
                self.assertNotIn("Выход", s, "a menu opened")
                t.send(key)
                time.sleep(0.4)
                self.assertFalse(t.exited(), "Alt-X ended the program")
            s = t.wait_for("Обнаружены устройства")
            self.assertIn("Продолжить", s.split("\n")[24])
            s = through_start_up(t)
            self.assertIn("F10 Menu", s.split("\n")[24])
            t.send("M-x")
            self.assertEqual(t.wait_exit(), 0)

    def test_escape_at_start_up_ends_without_touching_the_board(self):
        machine(self.machine, self.trace, [(0x300, 5, "00001"), (0x310, 9, "00002")])
        with self.start(f"--sim={self.machine}") as t:
            t.wait_for("Инициализация")
            t.send("Escape")
            self.assertEqual(t.wait_exit(), 0)
            self.assert_terminal_restored()
        touched = [l for l in self.trace_lines()
                   if re.match(r"\w+ 0x03[01][0-9A-F]", l)]
        self.assertEqual(touched, [])

    def test_stdin_not_a_terminal(self):
        r = subprocess.run([BINARY, f"--sim={self.machine}"], cwd=self.dir,
                           stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 1)
        self.assertIn("terminal", r.stderr)
        self.assertNotIn("\x1b[", r.stdout)

    def test_missing_help_file(self):
        os.remove(os.path.join(self.dir, "help.txt"))
        r = subprocess.run([BINARY, f"--sim={self.machine}"], cwd=self.dir,
                           stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 1)
        self.assertIn("Invalid file name...", r.stdout)


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
