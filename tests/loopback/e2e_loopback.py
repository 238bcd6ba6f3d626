"""dkr7test end to end in tmux on simulated machines: the loopback test, the
interrupt setting, the help viewer, and the refusal to start without
help.txt.

    e2e_loopback.py DKR7TEST HELP_TXT
"""

import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e_lib"))
from dkr7steps import (interrupts_on, start_test, through_one_board_start_up,  # noqa: E402
                       wait_passes)
from tmuxdrive import Tmux  # noqa: E402
from workdir import folder_for, settings, write_file  # noqa: E402

BINARY = None
HELP = None


class Dkr7TestRun(unittest.TestCase):
    def setUp(self):
        self.dir = folder_for(self, "dkr7-loopback-", help_from=HELP)

    def machine(self, board_lines=(), clock="real", audit="on"):
        return self.machine_with(settings(clock=clock, audit=audit), board_lines)

    def machine_with(self, settings_text, board_lines=()):
        return write_file(self.dir, "m.txt",
                          settings_text + "[board]\n" + "".join(l + "\n" for l in board_lines))

    def start(self, machine):
        t = Tmux([BINARY, "--sim=" + machine], cwd=self.dir)
        self.addCleanup(t.close)
        # One board: the list, then the identified board.
        through_one_board_start_up(t)
        return t

    def quit(self, t):
        t.send("M-x")
        self.assertEqual(t.wait_exit(), 0)
        # The simulated machine's vectors and masks are as they were.
        self.assertIn("sim-audit: ok", t.wait_for("sim-audit:"))

    def test_run_stopped_by_a_key(self):
        t = self.start(self.machine())
        s = start_test(t, interrupts=False)
        self.assertIn("Тест DKR7-PCI", s)
        self.assertIn("Прерывания ОТКЛЮЧЕНЫ. Для остановки теста нажмите любую клавишу...", s)
        # Passes go by while the test runs.
        first = wait_passes(t, 3)
        wait_passes(t, first + 3)
        t.send("q")
        s = t.wait_for("Тест выполнен успешно!")
        self.assertNotIn("Ошибк", s)
        self.quit(t)

    def test_stopping_key_is_then_handled(self):
        t = self.start(self.machine(clock="virtual"))
        t.send("F4")
        wait_passes(t, 3)
        # F1 stops the run and then opens the hot-key list.
        t.send("F1")
        t.wait_for("Горячие клавиши")
        self.quit(t)

    def test_no_plug_stops_at_the_failure(self):
        t = self.start(self.machine(["plug = off"]))
        t.send("F4")
        s = t.wait_for("Ошибка формир.-приема РК!")
        self.assertIn("Цикл: 1 ", s)
        self.assertNotIn("Тест выполнен успешно!", s)
        self.assertNotIn("Ошибки при выполнении теста!", s)
        self.quit(t)

    def test_count_mode_without_plug_shows_every_pass(self):
        # Every pass fails its first check and never waits: the test window
        # must still be on the terminal while the run goes on, not only once
        # a key has stopped it.  The settings are typed key by key, then all
        # keys of a step in one write.
        for together in (False, True):
            with self.subTest(together=together):
                self.count_mode_without_plug(together)

    def count_mode_without_plug(self, together):
        t = self.start(self.machine(["plug = off"]))
        send = t.send_together if together else t.send
        send("F10", "M-n", "Down", "Enter")
        t.wait_for("Не останавливать тест,вывести счетчик ошибок")
        send("Down", "Enter")
        t.wait_gone("Настройка Тестов")
        t.send("F4")
        progress = re.compile(r"Цикл: (\d+) +Ошибок: (\d+)")
        t.wait_for("Ошибок: ")
        seen = []
        for _ in range(4):
            s = t.screen()
            self.assertIn("Тест DKR7-PCI", s)
            m = progress.search(s)
            self.assertIsNotNone(m, s)
            seen.append((int(m.group(1)), int(m.group(2))))
            time.sleep(0.03)
        # The pass number comes round after 9998 and the count after 9999,
        # some thousands of times a minute here: each reading is further on,
        # pass and error count by the same number of passes (readings a
        # round or more apart would tell the two apart).
        for (p0, e0), (p1, e1) in zip(seen, seen[1:]):
            passes, errors = (p1 - p0) % 9999, (e1 - e0) % 10000
            self.assertGreater(passes, 0, seen)
            self.assertLessEqual(abs(passes - errors), 3, seen)
        t.send("q")
        t.wait_for("Ошибки при выполнении теста!")
        self.quit(t)

    def test_interrupts_switched_on(self):
        t = self.start(self.machine(clock="virtual"))
        interrupts_on(t)
        start_test(t, interrupts=True)
        wait_passes(t, 20)
        t.send("q")
        t.wait_for("Тест выполнен успешно!")
        # The exit path releases the interrupt the setting hooked.
        self.quit(t)

    def test_help_viewer(self):
        t = self.start(self.machine())
        t.send("F2")
        # The window's frame may show before its text is drawn: wait for the text.
        s = t.wait_for("Программа dkr7test служит для проверки платы DKR7-PCI")
        self.assertIn("Help.txt", s)
        self.assertIn("DKR7TEST", s)
        # F2 again opens no second viewer.  A second one would lie exactly on
        # the first and show the top of the file, so scroll the first away
        # from the top; F1 after F2 shows when F2 has been handled.
        t.send("NPage")
        t.wait_gone("DKR7TEST")
        t.send("F2")
        t.send("F1")
        s = t.wait_for("Горячие клавиши")
        self.assertNotIn("DKR7TEST", s)
        self.assertEqual(s.count("Help.txt"), 1)
        self.quit(t)

    def test_trace_is_written_while_the_test_runs_and_stops_at_its_limit(self):
        trace = os.path.join(self.dir, "ports.log")
        t = self.start(self.machine_with(
            settings(clock="virtual", audit="on", trace=trace, trace_limit="200k")))
        t.send("F4")
        wait_passes(t, 3)
        # Before the program ends, as tail -f would see it.
        size = lambda: os.path.getsize(trace) if os.path.exists(trace) else 0
        deadline = time.monotonic() + 15
        while size() == 0 and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertGreater(size(), 0, "nothing written while the program runs")
        with open(trace) as f:
            self.assertIn("in 0x0304 0x40D0", f.read())
        while size() < 200 * 1024 and time.monotonic() < deadline:
            time.sleep(0.05)
        t.send("q")
        t.wait_for("Тест выполнен успешно!")
        self.quit(t)
        with open(trace) as f:
            lines = f.read().splitlines()
        self.assertEqual(lines[-1], "trace stopped: the limit of 204800 bytes was reached")
        self.assertLessEqual(sum(len(l) + 1 for l in lines[:-1]), 200 * 1024)

    def test_a_trace_that_cannot_be_written_is_reported(self):
        t = self.start(self.machine_with(settings(clock="virtual", trace="/dev/full")))
        t.send("F4")
        wait_passes(t, 3)
        t.send("q")
        t.wait_for("Тест выполнен успешно!")
        t.send("M-x")
        self.assertEqual(t.wait_exit(), 1)
        screen = "".join(t.wait_for("could not be written").split("\n"))  # unwrapped
        self.assertIn("dkr7test: /dev/full: the port trace could not be written: "
                      "No space left on device", screen)

    def test_missing_help_file(self):
        os.remove(os.path.join(self.dir, "help.txt"))
        machine = self.machine(audit="off")
        r = subprocess.run([BINARY, "--sim=" + machine], cwd=self.dir, capture_output=True,
                           stdin=subprocess.DEVNULL, timeout=30)
        self.assertEqual(r.returncode, 1)
        # Nothing but the message: the screen was never taken over.
        self.assertEqual(r.stdout, b"Invalid file name...\n")
        self.assertEqual(r.stderr.decode(), "dkr7test: help.txt: not found in %s or %s\n"
                         % (os.path.realpath(self.dir),
                            os.path.normpath(os.path.join(os.path.dirname(
                                os.path.realpath(BINARY)), "..", "share", "dkr7"))))
        with Tmux([BINARY, "--sim=" + machine], cwd=self.dir) as t:
            self.assertEqual(t.wait_exit(), 1)
            self.assertEqual(t.screen().strip().splitlines()[0], "Invalid file name...")


if __name__ == "__main__":
    BINARY, HELP = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
