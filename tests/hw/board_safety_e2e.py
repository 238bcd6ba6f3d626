#!/usr/bin/env python3
"""A real board is one program's at a time, a killed program leaves its
interrupt line quiet, and only the kernel's kind of file is ever driven:
the three programs against the board model served by dkr7-sysfs, and
against plain --hw=DIR trees with files put where the kernel's would be.

    board_safety_e2e.py DKR7_SYSFS DKR7TEST DKR7DEMO PCISCAN HELP_TXT
"""
import hashlib
import os
import re
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e_lib"))
from sysfs_mount import SKIP, mounted_for, sysfs_skip_reason  # noqa: E402
from tmuxdrive import Tmux, wait_until  # noqa: E402
from workdir import folder_for  # noqa: E402

TOOL = DKR7TEST = DEMO = PCISCAN = HELP = None
ENV = dict(os.environ, LC_ALL="C.UTF-8")
ENV.pop("DKR7_PCI_DUMP", None)
STATUS = 0x0024  # INTCSR's read-only status bits
MASK = 0x306     # the board's interrupt mask register (base 0x300 + 6)


def run(args, keys="", timeout=60):
    return subprocess.run(args, input=keys.encode(), capture_output=True, env=ENV,
                          timeout=timeout)


def intcsr_writes(lines):
    return [int(l.split()[1], 16) for l in lines if l.startswith("intcsr ")]


def children(pid, name):
    """Processes whose parent is `pid` and whose name is `name`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/status" % entry) as f:
                fields = dict(l.rstrip("\n").split(":\t", 1) for l in f if ":\t" in l)
        except OSError:
            continue
        if fields.get("PPid") == str(pid) and fields.get("Name") == name:
            found.append(int(entry))
    return found


def ended(pid):
    """Gone, or a zombie of whoever reaps orphans here."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return ") Z " in f.read()
    except OSError:
        return True


class Programs(unittest.TestCase):
    def setUp(self):
        self.dir = folder_for(self, "dkr7-safety-", help_from=HELP)

    def mount(self, board_lines=()):
        return mounted_for(self, TOOL, board_lines)

    @staticmethod
    def ended_and_closed(p):
        """A program still running at the test's end is killed; its watcher
        is let finish before the mount goes (it gives the board back)."""
        if p.poll() is None:
            watchers = children(p.pid, "dkr7-watcher")
            p.kill()
            p.wait()
            try:
                wait_until(lambda: all(ended(w) for w in watchers), timeout=30,
                           what="the watchers' end")
            except AssertionError:
                pass
        for f in (p.stdin, p.stdout, p.stderr):
            if f:
                f.close()

    def demo(self, m):
        p = subprocess.Popen([DEMO, "--hw=" + m.root], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV)
        self.addCleanup(self.ended_and_closed, p)
        p.stdin.write(b"300\n5\n")
        p.stdin.flush()
        return p

    # --- one program per board ----------------------------------------------------

    def test_a_second_program_is_refused_the_board_and_the_first_passes(self):
        m = self.mount()
        start = m.intcsr(0)
        first = self.demo(m)
        # Armed: its INTCSR taken over, its test running.
        wait_until(lambda: len(intcsr_writes(m.trace_lines())) >= 1, what="the first armed")
        holder = "dkr7demo (pid %d)" % first.pid
        said = "the board at 0000:00:00.0 (base 0x300) is in use by " + holder

        for name, args, keys in (("dkr7test --batch", [DKR7TEST, "--batch", "--irq=on"], ""),
                                 ("dkr7demo", [DEMO], "300\n5\n")):
            with self.subTest(second=name):
                p = run(args + ["--hw=" + m.root], keys, timeout=30)
                err = p.stderr.decode()
                self.assertEqual(p.returncode, 3, err)
                self.assertIn(said, err)

        # Full screen: the start-up failure box names the board and the holder.
        with Tmux([DKR7TEST, "--hw=" + m.root], cwd=self.dir) as t:
            t.wait_for("Обнаружены устройства")
            t.send("Enter")
            s = t.wait_for("Плата 0300h занята: " + holder)
            self.assertIn("Ошибка", s)
            self.assertEqual(t.wait_exit(timeout=30), 3)
            self.assertIn("dkr7test: " + said, t._tmux("capture-pane", "-p", "-J"))

        # The lister needs no board of its own: it lists the board in use,
        # its serial number read whole.
        p = run([PCISCAN, "--hw=" + m.root])
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn("00001", p.stdout.decode())

        # Nobody but the first wrote INTCSR: it armed, and nothing else yet.
        self.assertEqual(len(intcsr_writes(m.trace_lines())), 1, m.trace_lines()[-5:])
        out, err = first.communicate(b"q", timeout=60)
        self.assertEqual(first.returncode, 0, err)
        self.assertIn("5. Выполнился тест-пример", out.decode())
        self.assertEqual(m.intcsr(0) & ~STATUS, start & ~STATUS)
        writes = intcsr_writes(m.trace_lines())
        self.assertTrue(all(not (w & 0x40) for w in writes[:-1]), [hex(w) for w in writes])
        self.assertNotIn("inta 1", m.trace_lines())

        # Given back: the next program has the board.
        p = run([DKR7TEST, "--batch", "--irq=on", "--passes=2", "--hw=" + m.root], timeout=120)
        self.assertEqual(p.returncode, 0, p.stderr)

    def test_two_trees_never_block_each_other(self):
        a, b = self.mount(), self.mount()
        first = self.demo(a)
        wait_until(lambda: intcsr_writes(a.trace_lines()), what="the first armed")
        p = run([DKR7TEST, "--batch", "--irq=on", "--passes=2", "--hw=" + b.root], timeout=120)
        self.assertEqual(p.returncode, 0, p.stderr)
        first.communicate(b"q", timeout=60)
        self.assertEqual(first.returncode, 0)

    # --- a killed program leaves the line quiet ---------------------------------------

    def killed_with_the_mask_armed(self, m, program):
        """Stops `program` while the board's interrupt mask is set (from the
        trace: the last write of the mask register), then kills it."""
        mask = re.compile(r"^out 0x%04X 0x([0-9A-F]{4})$" % MASK)

        def last_mask():
            values = [int(g.group(1), 16) for g in map(mask.match, m.trace_lines()) if g]
            return values[-1] if values else 0

        deadline = time.monotonic() + 60
        while True:
            self.assertLess(time.monotonic(), deadline, "the mask was never caught armed")
            wait_until(lambda: last_mask() != 0, timeout=30, what="the mask armed")
            program.send_signal(signal.SIGSTOP)
            time.sleep(0.05)  # the access in flight lands in the trace
            if last_mask() != 0:
                break
            program.send_signal(signal.SIGCONT)
        watchers = wait_until(lambda: children(program.pid, "dkr7-watcher"),
                              what="the program's watcher")
        self.assertEqual(len(watchers), 1, "one watcher of the program")
        # Its own name, also in the command line ps shows.
        with open("/proc/%d/cmdline" % watchers[0], "rb") as f:
            self.assertEqual(f.read().split(b"\0")[0], b"dkr7-watcher")
        program.kill()
        program.wait(timeout=30)
        return watchers[0]

    def test_killed_during_an_interrupt_test_the_line_stays_quiet(self):
        for name in ("dkr7demo", "dkr7test --batch --irq=on"):
            with self.subTest(program=name):
                m = self.mount()
                start = m.intcsr(0)
                if name == "dkr7demo":
                    p = self.demo(m)
                else:
                    p = subprocess.Popen([DKR7TEST, "--batch", "--irq=on", "--hw=" + m.root],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                         env=ENV)
                    self.addCleanup(self.ended_and_closed, p)
                pending = set(os.listdir("/run/dkr7")) if os.path.isdir("/run/dkr7") else set()
                watcher = self.killed_with_the_mask_armed(m, p)
                wait_until(lambda: ended(watcher), timeout=30, what="the watcher's end")
                self.assertEqual(m.intcsr(0) & ~STATUS, start & ~STATUS)

                # Edges at the board's inputs (its outputs through the plug),
                # with every line's mode: none may assert INTA#.
                fd = os.open(os.path.join(m.device(0), "resource2"), os.O_RDWR)
                try:
                    for mode in (0x0000, 0xFFFF):
                        os.pwrite(fd, mode.to_bytes(2, "little"), 4)
                        for k in (0x0000, 0x00FF, 0x0000, 0xFFFF, 0x0000):
                            os.pwrite(fd, k.to_bytes(2, "little"), 0)
                            os.pwrite(fd, (k ^ 0xFFFF).to_bytes(2, "little"), 2)
                finally:
                    os.close(fd)
                lines = m.trace_lines()
                self.assertFalse("inta 1" in lines, "INTA# asserted: %s" % lines[-30:])
                self.assertEqual(m.intcsr(0) & ~STATUS, start & ~STATUS)
                now = set(os.listdir("/run/dkr7")) if os.path.isdir("/run/dkr7") else set()
                self.assertEqual(now - pending, set(), "nothing left to give back later")

    # --- only the kernel's files ------------------------------------------------------

    def tree(self, spoil):
        """A plain --hw=DIR tree with one board at 0x300 (IRQ 5); `spoil`
        changes the device's folder.  Returns (root, device folder)."""
        root = tempfile.mkdtemp(prefix="dkr7-tree-", dir=self.dir)
        dev = os.path.join(root, "devices", "0000:00:0d.0")
        os.makedirs(dev)
        files = {"vendor": "0x10b5\n", "device": "0x9030\n", "subsystem_vendor": "0x4a2d\n",
                 "subsystem_device": "0x0101\n", "class": "0x068000\n", "irq": "21\n"}
        for name, text in files.items():
            with open(os.path.join(dev, name), "w") as f:
                f.write(text)
        zero = "0x0000000000000000 0x0000000000000000 0x0000000000000000\n"
        with open(os.path.join(dev, "resource"), "w") as f:
            f.write("0x00000000fe000000 0x00000000fe00007f 0x0000000000040200\n"
                    "0x000000000000e000 0x000000000000e07f 0x0000000000040101\n"
                    "0x0000000000000300 0x0000000000000307 0x0000000000040101\n" + zero * 10)
        config = bytearray(256)
        config[0:4] = bytes.fromhex("b5103090")
        config[4] = 0x03
        config[0x18:0x1C] = (0x301).to_bytes(4, "little")
        config[0x2C:0x30] = (0x01014A2D).to_bytes(4, "little")
        config[0x3C] = 5
        with open(os.path.join(dev, "config"), "wb") as f:
            f.write(config)
        with open(os.path.join(dev, "resource2"), "wb") as f:
            f.write(bytes.fromhex("0000000000000000"))
        spoil(dev)
        return root, dev

    # (dkr7demo reads no EEPROM: the plain config file of these trees never
    # completes a VPD read, which holds dkr7test's start-up until stopped.)
    def test_a_port_file_that_is_not_the_kernels_is_never_driven(self):
        target = os.path.join(self.dir, "precious")
        with open(target, "wb") as f:
            f.write(os.urandom(4096))
        def digest():
            with open(target, "rb") as f:
                return hashlib.sha256(f.read()).hexdigest()

        before = digest()

        def link(dev):
            os.remove(os.path.join(dev, "resource2"))
            os.symlink(target, os.path.join(dev, "resource2"))

        def empty(dev):
            open(os.path.join(dev, "resource2"), "wb").close()

        cases = [(link, "resource2 is a symbolic link to %s, not the kernel's file" % target),
                 (empty, "resource2 is empty (0 bytes) where the device's region has 8")]
        for spoil, reason in cases:
            root, dev = self.tree(spoil)
            with self.subTest(case=spoil.__name__, program="dkr7demo"):
                p = run([DEMO, "--hw=" + root], "300\n5\n", timeout=30)
                err = p.stderr.decode()
                self.assertIn(reason, err)
                self.assertNotIn("ioctl", err)
                self.assertIn("Адаптер не обнаружен", p.stdout.decode())
        self.assertEqual(digest(), before)

    def test_a_fifo_config_never_hangs_a_program(self):
        def fifo(dev):
            os.remove(os.path.join(dev, "config"))
            os.mkfifo(os.path.join(dev, "config"))

        root, dev = self.tree(fifo)
        said = os.path.join(dev, "config") + " is a FIFO, not the kernel's file"
        for name, args, keys in (("pciscan", [PCISCAN], ""),
                                 ("dkr7demo", [DEMO], "300\n5\n"),
                                 ("dkr7test --batch", [DKR7TEST, "--batch"], "")):
            with self.subTest(program=name):
                began = time.monotonic()
                p = run(args + ["--hw=" + root], keys, timeout=30)
                took = time.monotonic() - began
                print("%s with a FIFO config: ended after %.3f s" % (name, took))
                # Never waited on: a wait on the FIFO would be forever.
                self.assertLess(took, 10)
                self.assertIn(said, p.stderr.decode())
                self.assertTrue(stat.S_ISFIFO(os.stat(os.path.join(dev, "config")).st_mode))
        p = run([PCISCAN, "--hw=" + root])
        self.assertIn("Платы PCI производства OLVEX не найдены", p.stdout.decode())


if __name__ == "__main__":
    TOOL = sys.argv[1]  # or the word the build puts where the tool was not built
    DKR7TEST, DEMO, PCISCAN, HELP = (os.path.abspath(a) for a in sys.argv[2:6])
    reason = sysfs_skip_reason(TOOL)
    if reason:
        print("SKIP: " + reason)
        sys.exit(SKIP)
    unittest.main(argv=[sys.argv[0]], verbosity=2)
