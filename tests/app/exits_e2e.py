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
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e_lib"))
from tmuxdrive import Tmux, wait_until  # noqa: E402

BINARY = None




def wait_passes(t, n):
    def shown():
        m = re.search(r"Цикл: (\d+)", t.screen())
        return m and int(m.group(1)) >= n
    wait_until(shown, what=f"pass {n}")


# Each stage: how to get there from the start.
def stage_list_box(t):
    t.wait_for("Обнаружены устройства")


def stage_base_dialog(t):
    t.wait_for("Инициализация")


def through_start_up(t):
    t.wait_for("Обнаружены устройства")
    t.send("Enter")
    t.wait_for("Обнаружено устройство:")
    t.send("Enter")
    t.wait_for("HEX(active)")


def stage_register_edit(t):
    through_start_up(t)
    t.send("4", literal=True)
    t.wait_for("4   ")


def stage_test_interrupts_off(t):
    through_start_up(t)
    t.send("F4")
    t.wait_for("Тест DKR7-PCI")
    wait_passes(t, 3)


def stage_test_interrupts_on(t):
    through_start_up(t)
    t.send("M-i")
    t.wait_for("Работа с прерываниями")
    t.send("Up")
    t.send("Enter")
    t.wait_gone("Работа с прерываниями")
    t.send("F4")
    t.wait_for("Нажмите любую клавишу для остановки теста ...")
    wait_passes(t, 3)


def stage_test_hooked_for_the_run(t):
    # Interrupts off in the settings: the run hooks the IRQ for itself.
    through_start_up(t)
    t.send("F4")
    t.wait_for("Прерывания ОТКЛЮЧЕНЫ")
    wait_passes(t, 3)


class Exits(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="dkr7test-exits-")
        with open(os.path.join(self.dir, "help.txt"), "w", encoding="utf-8") as f:
            f.write("Помощь\n")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def machine(self, boards=1):
        path = os.path.join(self.dir, "m.txt")
        with open(path, "w") as f:
            f.write("clock = virtual\naudit = on\n")
            for i in range(boards):
                f.write(f"[board]\nbase = 0x{0x300 + 0x100 * i:X}\nirq = {5 + 6 * i}\n"
                        f"serial = 0000{i + 1}\n")
        return path

    def start(self, machine):
        before = os.path.join(self.dir, "stty.before")
        after = os.path.join(self.dir, "stty.after")
        for p in (before, after):
            if os.path.exists(p):
                os.unlink(p)
        # No core file for SIGQUIT in the test's directory.
        cmd = (f"ulimit -c 0; stty -g > {before}; {BINARY} --sim={machine}; s=$?; "
               f"stty -g > {after}; exit $s")
        return Tmux(["sh", "-c", cmd], cwd=self.dir)

    def program_pid(self, machine):
        r = subprocess.run(["pgrep", "-f", "-x", f"{BINARY} --sim={machine}"],
                           capture_output=True, text=True)
        pids = [int(p) for p in r.stdout.split()]
        return pids[0] if pids else None

    def assert_restored(self):
        after = os.path.join(self.dir, "stty.after")
        wait_until(lambda: os.path.exists(after) and os.path.getsize(after) > 0,
                   what="the terminal settings after the program")
        with open(os.path.join(self.dir, "stty.before")) as f, open(after) as g:
            self.assertEqual(g.read(), f.read(), "terminal settings not restored")

    def test_ending_signals_at_every_stage(self):
        cases = [
            (stage_list_box, 1, signal.SIGINT),
            (stage_base_dialog, 2, signal.SIGTERM),
            (stage_register_edit, 1, signal.SIGHUP),
            (stage_test_interrupts_off, 1, signal.SIGQUIT),
            (stage_test_hooked_for_the_run, 1, signal.SIGTERM),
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
                    pid = wait_until(lambda: self.program_pid(m), what="the program's pid")
                    os.kill(pid, sig)
                    self.assertEqual(t.wait_exit(), 128 + sig)
                    self.assertIn("sim-audit: ok", t.wait_for("sim-audit:"))
                    self.assertNotIn("HEX(active)", t.screen())
                    self.assert_restored()

    def test_a_hanging_eeprom_shows_the_screen_and_sleeps(self):
        m = os.path.join(self.dir, "hang.txt")
        with open(m, "w") as f:
            f.write("audit = on\n[board]\nfaults = vpd-hang\n")
        with self.start(m) as t:
            # The menu bar is there while the search waits, not a blank terminal.
            t.wait_for("Тесты")
            self.assertIn("О программе", t.screen())
            pid = wait_until(lambda: self.program_pid(m), what="the program's pid")

            def ticks():
                with open("/proc/%d/stat" % pid) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                return int(fields[11]) + int(fields[12])
            before = ticks()
            time.sleep(1.0)
            used = (ticks() - before) / os.sysconf("SC_CLK_TCK")
            self.assertLess(used, 0.3, "the wait spins a core")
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
