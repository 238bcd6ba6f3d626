#!/usr/bin/env python3
"""dkr7test in tmux on the real-hardware path against the board model served
by dkr7-sysfs: with interrupts on, the loopback test passes on a good board
and shows the failure line of a faulty one; a reason the technician must know
comes in a message box the moment it matters; after every run INTCSR is back
at its start value and bit 6 was never set.

    sysfs_dkr7test_e2e.py DKR7_SYSFS DKR7TEST HELP_TXT
"""
import os
import signal
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e_lib"))
from dkr7steps import (interrupts_on, start_test, through_one_board_start_up,  # noqa: E402
                       wait_passes)
from sysfs_mount import SKIP, mounted_for, sysfs_skip_reason  # noqa: E402
from tmuxdrive import Tmux  # noqa: E402
from workdir import folder_for  # noqa: E402

TOOL = DKR7TEST = HELP = None
STATUS = 0x0024


class OnTheBoardModel(unittest.TestCase):
    def setUp(self):
        self.dir = folder_for(self, "dkr7-hwtest-", help_from=HELP, others_read=True)

    def mount(self, board_lines=()):
        return mounted_for(self, TOOL, board_lines)

    def start(self, m, args=(), user=None, together=False):
        argv = [DKR7TEST, "--hw=" + m.root] + list(args)
        if user:
            argv = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups"] + argv
        t = Tmux(argv, cwd=self.dir)
        self.addCleanup(t.close)
        return t

    def quit_and_check(self, t, m, start):
        t.send("M-x")
        self.assertEqual(t.wait_exit(), 0)
        after = m.intcsr(0)
        self.assertEqual(after & ~STATUS, start & ~STATUS, "INTCSR %#x, was %#x" % (after, start))
        lines = m.trace_lines()
        writes = [int(l.split()[1], 16) for l in lines if l.startswith("intcsr ")]
        self.assertGreaterEqual(len(writes), 2, lines[-5:])
        self.assertTrue(all(not (w & 0x40) for w in writes[:-1]), [hex(w) for w in writes])
        self.assertNotIn("inta 1", lines)
        return t.screen()

    def passes_with_interrupts_on(self, m, together):
        """dkr7test on the board with interrupts on: three passes of the
        loopback test, stopped, a success."""
        t = self.start(m)
        through_one_board_start_up(t)
        interrupts_on(t, together)
        start_test(t, interrupts=True)
        wait_passes(t, 3)
        t.send("q")
        s = t.wait_for("Тест выполнен успешно!")
        self.assertNotIn("Ошибк", s)
        return t

    def test_good_board_passes_with_interrupts_on(self):
        for together in (False, True):
            with self.subTest(together=together):
                m = self.mount()
                start = m.intcsr(0)
                t = self.passes_with_interrupts_on(m, together)
                after = self.quit_and_check(t, m, start)
                # What the pass proves is said after the screen is given back.
                self.assertIn("watched at its bridge", after)

    def test_uio_board_passes_with_interrupts_on(self):
        # Bound to uio_cif: the kernel's handler takes each interrupt from
        # the line, bit 6 stays on, and INTCSR ends as the module expects.
        m = self.mount(["uio = on"])
        start = m.intcsr(0)
        t = self.passes_with_interrupts_on(m, together=False)
        t.send("M-x")
        self.assertEqual(t.wait_exit(), 0)
        self.assertEqual(m.intcsr(0) & ~STATUS, start & ~STATUS)
        lines = m.trace_lines()
        self.assertGreaterEqual(sum(1 for l in lines if l.startswith("uio0 event ")), 48)
        self.assertNotIn("uio0 unhandled", lines)
        self.assertIn("comes through uio_cif", t.screen())

    def test_faulty_boards_show_their_failure_line(self):
        cases = [
            (["faults = no-irq"], "Ошибка прерывания!"),
            (["plug = off"], "Ошибка формир.-приема РК!"),
            (["faults = sticky-flags"], "Ошибка формир флагов!"),
            # Its handler takes the flags before the flag check can.
            (["faults = spurious-irq"], "Ошибка формир флагов!"),
        ]
        for lines, failure in cases:
            with self.subTest(board=lines):
                m = self.mount(lines)
                start = m.intcsr(0)
                t = self.start(m)
                through_one_board_start_up(t)
                interrupts_on(t)
                t.send("F4")
                s = t.wait_for(failure)
                self.assertNotIn("Тест выполнен успешно!", s)
                self.quit_and_check(t, m, start)

    def test_killed_in_the_middle_of_a_test_intcsr_comes_back(self):
        for sig in (signal.SIGTERM, signal.SIGKILL):
            with self.subTest(signal=sig.name):
                m = self.mount()
                start = m.intcsr(0)
                t = self.start(m)
                through_one_board_start_up(t)
                interrupts_on(t)
                t.send("F4")
                wait_passes(t, 2)
                self.assertEqual(m.intcsr(0) & 0x0040, 0)
                os.kill(t.pid(), sig)
                deadline = time.monotonic() + 5
                while (m.intcsr(0) & ~STATUS) != (start & ~STATUS):
                    self.assertLess(time.monotonic(), deadline, "INTCSR %#x" % m.intcsr(0))
                    time.sleep(0.02)

    def test_unobservable_interrupt_is_told_in_a_box_when_switched_on(self):
        m = self.mount()
        start = m.intcsr(0)
        t = self.start(m, ["--irq-source=none"])
        through_one_board_start_up(t)
        interrupts_on(t, closed=False)  # a box comes up over the dialog
        s = t.wait_for("Внимание")
        self.assertIn("cannot be observed", s)
        t.send("Enter")
        t.wait_gone("Внимание")
        t.send("F4")
        t.wait_for("Ошибка прерывания!")
        self.quit_and_check(t, m, start)

    def test_non_root_is_told_why_in_boxes(self):
        m = self.mount()
        t = self.start(m, user=65534)
        # The serial number needs root: said while the boards are listed (the
        # refused write of the VPD address, then the refused reads).
        told = ""
        deadline = time.monotonic() + 20
        while "Обнаружены устройства" not in t.screen():
            s = t.screen()
            if "Внимание" in s:
                told += s
                t.send("Enter")
                t.wait_gone(s.splitlines()[10] if len(s.splitlines()) > 10 else "Внимание")
            self.assertLess(time.monotonic(), deadline, t.screen())
            time.sleep(0.05)
        self.assertIn("need root", told)
        self.assertIn("read by root only", told)
        # The board's ports need root: said when the board is identified.
        t.send("Enter")
        s = t.wait_for("resource2")
        self.assertIn("needs root", s)
        t.send("Enter")
        t.wait_for("Устройство не обнаружено!")


if __name__ == "__main__":
    TOOL, DKR7TEST, HELP = sys.argv[1:4]
    reason = sysfs_skip_reason(TOOL)
    if reason:
        print("SKIP: " + reason)
        sys.exit(SKIP)
    unittest.main(argv=[sys.argv[0]], verbosity=2)
