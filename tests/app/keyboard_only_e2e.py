#!/usr/bin/env python3
"""dkr7test without a mouse, in tmux: Alt-F3 closes the text windows, F6
goes from window to window (neither during a register edit), a terminal
of 80x24 shows every window, a smaller one the size it needs (and keys do
nothing meanwhile), the menus under the C locale, and the
start-up failures on standard error once the screen is given back.

    keyboard_only_e2e.py /path/to/dkr7test
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e_lib"))
from dkr7steps import through_start_up  # noqa: E402
from tmuxdrive import Tmux  # noqa: E402
from workdir import folder_for, write_file  # noqa: E402

BINARY = None
ACTIVE_STATUS = " F10 Menu  Alt-X Exit  F3 read RINT  F5 reset"
PASSIVE_STATUS = " F10 Menu  Alt-X Exit  F5 reset"
TEXT_STATUS = " F10 Menu  Alt-X Exit"


def status_line(screen):
    return screen.rstrip("\n").split("\n")[-1].rstrip()


class KeyboardOnly(unittest.TestCase):
    def setUp(self):
        self.dir = folder_for(self, "dkr7test-keys-", help_text="Первая строка справки\n")
        self.machine = os.path.join(self.dir, "m.sim")
        self.write_machine("clock = virtual\n[board]\nbase = 0x300\n")

    def write_machine(self, text):
        write_file(self.dir, "m.sim", text)

    def start(self, width=80, height=25, env=None, stderr=None):
        argv = [BINARY, "--sim=" + self.machine]
        if stderr:
            argv = ["sh", "-c", f'exec "$0" "$1" 2> {stderr}', *argv]
        return Tmux(argv, cwd=self.dir, width=width, height=height, env=env)

    def wait_status(self, t, text):
        return t.wait_screen(lambda s: status_line(s) == text, f"the status line {text!r}")

    def settled(self, t, text):
        """The screen once `text` shows and the program has stopped drawing
        (two looks 100 ms apart the same): a window's frame may come in
        several writes, and one look can fall between them."""
        last = t.wait_for(text)
        for _ in range(100):
            time.sleep(0.1)
            s = t.screen()
            if s == last:
                return s
            last = s
        return last

    def wait_status_change(self, t, old):
        return t.wait_screen(lambda s: status_line(s) != old,
                             f"the status line to change from {old!r}")

    def quit(self, t):
        t.send("M-x")
        self.assertEqual(t.wait_exit(), 0)

    def test_alt_f3_closes_each_text_window(self):
        with self.start() as t:
            through_start_up(t)
            for opener, title in (("F1", "Горячие клавиши"), ("F2", "Help.txt"),
                                  ("F4", "Тест DKR7-PCI")):
                t.send(opener)
                t.wait_for(title)
                if opener == "F4":  # the run stops at the next key
                    t.send("x")
                    t.wait_for("Тест выполнен успешно!")
                self.wait_status(t, TEXT_STATUS)
                t.send("M-F3")
                t.wait_gone(title)
                # The register window has the focus again, and stays open.
                self.wait_status(t, ACTIVE_STATUS)
                t.send("M-F3")
                self.assertIn("HEX(active)", self.wait_status(t, ACTIVE_STATUS))
            # Opened and closed in one send-keys call; then F2 opens it again.
            t._tmux("send-keys", "F1", "M-F3", "F2")
            t.wait_for("Help.txt")
            s = t.wait_for("Первая строка справки")
            self.assertNotIn("Горячие клавиши", s)
            self.quit(t)

    def test_f6_reaches_the_passive_window_and_back(self):
        with self.start() as t:
            through_start_up(t)
            self.wait_status(t, ACTIVE_STATUS)
            t.send("F6")
            self.wait_status(t, PASSIVE_STATUS)
            t.send("F5")  # the passive window's own key works there
            t.send("F6")
            self.wait_status(t, ACTIVE_STATUS)
            t._tmux("send-keys", "F6", "F6", "F6")
            self.wait_status(t, PASSIVE_STATUS)
            # From a text window too: F6 goes on to a register window.
            t.send("F1")
            t.wait_for("Горячие клавиши")
            self.wait_status(t, TEXT_STATUS)
            t.send("F6")
            s = t.screen()
            self.assertIn("F1 - просмотр", s)  # moved behind, not closed
            self.assertNotEqual(status_line(self.wait_status_change(t, TEXT_STATUS)),
                                TEXT_STATUS)
            self.quit(t)

    def test_both_refused_during_a_register_edit(self):
        with self.start() as t:
            through_start_up(t)
            t.send("F1")
            t.wait_for("Горячие клавиши")
            t.send("F6")  # back to a register window, the hot-key list behind it
            t.send("F6")
            s = self.wait_status(t, ACTIVE_STATUS)
            t.send("1")  # starts an edit of RDOK
            s = t.wait_for("Отмена")
            t.send("F6")
            t.send("M-F3")
            t._tmux("send-keys", "F6", "M-F3")
            t.send("2")
            s = t.wait_for("RDOK:  12")
            self.assertIn("Отмена", status_line(s))  # still editing, still the same window
            self.assertIn("F1 - просмотр", s)
            t.send("Escape")
            self.wait_status(t, ACTIVE_STATUS)
            t.send("M-F3")  # the register window cannot be closed
            t.send("F6")
            s = self.wait_status_change(t, ACTIVE_STATUS)
            self.assertIn("HEX(active)", s)
            self.quit(t)

    def test_small_terminal_shows_the_size_needed(self):
        with self.start() as t:
            through_start_up(t)
            t.send("F1")
            t.wait_for("Горячие клавиши")
            t.resize(60, 20)
            s = t.wait_for("80x24")
            self.assertIn("Экран 60x20 слишком мал: нужно не менее 80x24", s)
            self.assertEqual(len([l for l in s.split("\n") if l.strip()]), 1)
            t.resize(79, 24)
            t.wait_for("Экран 79x24 слишком мал")
            t.resize(80, 24)
            s = t.wait_for("HEX(active)")
            # Everything is where it was, the hot-key list still in front.
            self.assertIn("Горячие клавиши", s)
            self.assertIn("Тесты", s.split("\n")[0])
            self.assertEqual(status_line(s), TEXT_STATUS)
            # Started small, it shows the notice until the terminal grows.
        with self.start(width=60, height=20) as t:
            t.wait_for("Экран 60x20 слишком мал: нужно не менее 80x24")
            t.resize(100, 30)
            through_start_up(t)
            self.quit(t)

    def assert_whole(self, screen, title):
        """The window titled `title` is on the screen down to its bottom
        edge, above the status line (a window in front may cover a part)."""
        rows = screen.rstrip("\n").split("\n")
        top = next((i for i, r in enumerate(rows) if title in r), None)
        self.assertIsNotNone(top, f"{title!r} not shown:\n{screen}")
        left = max(rows[top].rfind(c, 0, rows[top].index(title)) for c in "╔┌")
        self.assertGreaterEqual(left, 0, f"{title!r}: no top-left corner:\n{screen}")
        bottom = next((i for i in range(top + 1, len(rows) - 1)
                       if len(rows[i]) > left and rows[i][left] in "╚└"), None)
        self.assertIsNotNone(bottom, f"{title!r}: its bottom is cut off:\n{screen}")

    def test_an_80x24_terminal_shows_every_window_whole(self):
        # Two boards: the list beside the base dialog; a wrong base first.
        self.write_machine("clock = virtual\n[board]\nbase = 0x300\n[board]\nbase = 0x320\n")
        with self.start(width=80, height=24) as t:
            s = t.wait_for("Инициализация")
            self.assert_whole(s, "Обнаружены устройства")
            self.assert_whole(s, "Инициализация")
            self.assertIn("Продолжить", s.split("\n")[23])
            t.send("0310", literal=True)
            t.send("Enter")
            self.assert_whole(t.wait_for("Базовый адрес указан неверно!"), "Ошибка")
            t.send("Enter")
            t.wait_gone("Ошибка")
            t.send("0320", literal=True)
            t.send("Enter")
            self.assert_whole(t.wait_for("версия"), "Обнаружено устройство:")
            t.send("Enter")
            s = self.wait_status(t, ACTIVE_STATUS)
            self.assert_whole(s, "HEX(active)")
            self.assert_whole(s, "BIN(passivе)")
            self.assertEqual(s.split("\n")[22].strip("░"), "", "the bottom desktop row is empty")
            t.send("F4")
            t.wait_for("Цикл:")
            self.assert_whole(t.screen(), "Тест DKR7-PCI")
            t.send("x")
            self.assert_whole(t.wait_for("Тест выполнен успешно!"), "Тест DKR7-PCI")
            for opener, title in (("F1", "Горячие клавиши"), ("F2", "Help.txt")):
                t.send(opener)
                self.assert_whole(self.settled(t, title), title)
                t.send("M-F3")
                t.wait_gone(title)
            self.quit(t)

    def test_keys_do_nothing_while_the_size_notice_shows(self):
        with self.start(width=70, height=20) as t:
            t.wait_for("Экран 70x20 слишком мал: нужно не менее 80x24")
            # Once this Enter closed the device list unseen.
            t.send("Enter")
            t.send_together("Enter", "Enter")
            time.sleep(0.5)
            t.resize(80, 24)
            s = t.wait_for("Обнаружены устройства")
            self.assertNotIn("HEX(active)", s)
            through_start_up(t)
            # A running test goes on: a key it does not see does not stop it.
            t.send("F4")
            t.wait_for("Цикл:")
            t.resize(70, 20)
            t.wait_for("Экран 70x20")
            t.send("x")
            time.sleep(0.5)
            t.resize(80, 24)
            s = t.wait_for("Тест DKR7-PCI")
            self.assertNotIn("Тест выполнен успешно!", s)
            t.send("x")
            t.wait_for("Тест выполнен успешно!")
            self.quit(t)

    def test_c_locale_shows_latin_menus(self):
        with self.start(env={"LANG": "C", "LC_ALL": "C"}) as t:
            # One Latin letter a Cyrillic letter: the layout stays.
            t.wait_for("Obnaruzeny ustrojstva")
            self.assertEqual(status_line(t.screen()), " Enter Prodolzit'")
            t.send("Enter")
            t.wait_for("Obnaruzeno ustrojstvo:")
            t.send("Enter")
            s = t.wait_for("HEX(active)")
            self.assertEqual(s.split("\n")[0].rstrip(),
                             "   Testy    Nastrojki    Pomos'    O programme")
            self.assertNotIn("?", s)
            self.assertTrue(all(ord(c) < 0x80 for c in s), s)
            t.send("F10")
            t.send("Enter")
            s = t.wait_for("Vyhod")
            self.assertIn("Test ", s)
            t.send("Escape")
            t.send("Escape")
            self.quit(t)

    def test_start_up_failures_on_standard_error(self):
        cases = (("pcibios = off\n", "dkr7test: no PCI BIOS\n"),
                 ("[board]\nsubsystem = 0x01011234\n", "dkr7test: no DKR7-PCI board found\n"))
        for machine, line in cases:
            with self.subTest(line=line):
                self.write_machine("clock = virtual\n" + machine)
                err = os.path.join(self.dir, "stderr.txt")
                # A start-up that found nothing to test is no success.
                with self.start(stderr=err) as t:
                    self.assertEqual(t.wait_exit(), 3)
                with open(err) as f:
                    self.assertEqual(f.read(), line)
                # On the terminal it stays once the screen is given back.
                with self.start() as t:
                    self.assertEqual(t.wait_exit(), 3)
                    self.assertIn(line.strip(), t.screen())


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
