#!/usr/bin/env python3
"""dkr7test's ways out other than Alt-X, end to end on a simulated machine
with the audit on: an ending signal at every stage (start-up boxes, the base
dialog, a register edit, the loopback test with interrupts off and on) gives
the terminal back, takes the interrupt hookup down ("sim-audit: ok") and
ends with 128+signal; a terminal that hangs up ends the program as SIGHUP
does, also under nohup.

    exits_e2e.py /path/to/dkr7test
"""

import os
import pty
import select
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e_lib"))
from dkr7steps import interrupts_on, start_test, through_start_up, wait_passes  # noqa: E402
from procinfo import cpu_over  # noqa: E402
from tmuxdrive import TerminalNotes, Tmux  # noqa: E402
from workdir import board, folder_for, settings, write_file  # noqa: E402

BINARY = None


# Each stage: how to get there from the start.
def stage_list_box(t):
    t.wait_for("Обнаружены устройства")


def stage_base_dialog(t):
    t.wait_for("Инициализация")


def stage_register_edit(t):
    through_start_up(t)
    t.send("4", literal=True)
    t.wait_for("4   ")


def stage_test_interrupts_off(t):
    # Interrupts off in the settings: the run hooks the IRQ for itself.
    through_start_up(t)
    start_test(t, interrupts=False)
    wait_passes(t, 3)


def stage_test_interrupts_on(t):
    through_start_up(t)
    interrupts_on(t)
    start_test(t, interrupts=True)
    wait_passes(t, 3)


class Exits(unittest.TestCase):
    def setUp(self):
        self.dir = folder_for(self, "dkr7test-exits-", help_text="Помощь\n")
        self.notes = TerminalNotes(self.dir)

    def machine(self, boards=1):
        return write_file(self.dir, "m.txt", settings(clock="virtual", audit="on") + "".join(
            board(base=f"0x{0x300 + 0x100 * i:X}", irq=5 + 6 * i, serial=f"0000{i + 1}")
            for i in range(boards)))

    def start(self, machine):
        # No core file for SIGQUIT in the test's directory.
        return Tmux(self.notes.around([BINARY, f"--sim={machine}"], first="ulimit -c 0; "),
                    cwd=self.dir)

    def assert_restored(self):
        before, after = self.notes.settings()
        self.assertEqual(after, before, "terminal settings not restored")

    def test_ending_signals_at_every_stage(self):
        cases = [
            (stage_list_box, 1, signal.SIGINT),
            (stage_base_dialog, 2, signal.SIGTERM),
            (stage_register_edit, 1, signal.SIGHUP),
            (stage_test_interrupts_off, 1, signal.SIGQUIT),
            (stage_test_interrupts_off, 1, signal.SIGTERM),
            (stage_test_interrupts_on, 1, signal.SIGINT),
            (stage_test_interrupts_on, 1, signal.SIGTERM),
            (stage_test_interrupts_on, 1, signal.SIGHUP),
            (stage_test_interrupts_on, 1, signal.SIGQUIT),
        ]
        for stage, boards, sig in cases:
            with self.subTest(stage=stage.__name__, signal=sig.name):
                m = self.machine(boards)
                with self.start(m) as t:
                    stage(t)
                    os.kill(t.wait_program_pid(BINARY), sig)
                    self.assertEqual(t.wait_exit(), 128 + sig)
                    self.assertIn("sim-audit: ok", t.wait_for("sim-audit:"))
                    self.assertNotIn("HEX(active)", t.screen())
                    self.assert_restored()

    def test_a_hanging_eeprom_shows_the_screen_and_sleeps(self):
        m = write_file(self.dir, "hang.txt", settings(audit="on") + board(faults="vpd-hang"))
        with self.start(m) as t:
            # The menu bar is there while the search waits, not a blank terminal.
            t.wait_for("Тесты")
            self.assertIn("О программе", t.screen())
            pid = t.wait_program_pid(BINARY)
            self.assertLess(cpu_over(pid, 1.0), 0.3, "the wait spins a core")
            os.kill(pid, signal.SIGTERM)
            self.assertEqual(t.wait_exit(), 128 + signal.SIGTERM)
            self.assertIn("sim-audit: ok", t.wait_for("sim-audit:"))
            self.assert_restored()

    def run_in_pty(self, machine, ignore_hup):
        """The program on a terminal of its own, its standard error in a file."""
        master, slave = pty.openpty()
        err = open(os.path.join(self.dir, "stderr"), "w+")

        def child():
            os.setsid()
            import fcntl
            import termios
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            if ignore_hup:
                signal.signal(signal.SIGHUP, signal.SIG_IGN)

        p = subprocess.Popen([BINARY, f"--sim={machine}"], stdin=slave, stdout=slave,
                             stderr=err, cwd=self.dir, preexec_fn=child,
                             env={"TERM": "xterm", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
        os.close(slave)
        return p, master, err

    def settle(self, master, quiet=0.4, timeout=10.0):
        """Reads what the program writes until it has been quiet a while."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            r, _, _ = select.select([master], [], [], quiet)
            if not r:
                return
            try:
                if not os.read(master, 65536):
                    return
            except OSError:
                return

    def test_a_terminal_that_hangs_up_ends_the_program(self):
        trace = os.path.join(self.dir, "trace")
        for ignore_hup in (False, True):
            with self.subTest(nohup=ignore_hup):
                m = self.machine()
                # The trace key belongs before the first [board].
                with open(m) as f:
                    text = f.read()
                with open(m, "w") as f:
                    f.write(f"trace = {trace}\n" + text)
                if os.path.exists(trace):
                    os.unlink(trace)
                p, master, err = self.run_in_pty(m, ignore_hup)
                try:
                    # Through the start-up, interrupts on, the test running
                    # when the line drops.
                    for keys in (b"", b"\r", b"\r", b"\x1bi", b"\x1b[A\r"):
                        os.write(master, keys)
                        self.settle(master)
                    os.write(master, b"\x1bOS")
                    self.settle(master, timeout=1.0)
                    os.close(master)
                    rc = p.wait(timeout=15)
                finally:
                    if p.poll() is None:
                        p.kill()
                        p.wait()
                self.assertEqual(rc, 128 + signal.SIGHUP if ignore_hup else -signal.SIGHUP)
                err.seek(0)
                self.assertIn("sim-audit: ok", err.read())
                err.close()
                # The IRQ 5 line was opened at the master mask, so something
                # was hooked when the terminal went.
                with open(trace) as f:
                    self.assertIn("out 0x0021 0x98", f.read())


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
