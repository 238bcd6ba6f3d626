#!/usr/bin/env python3
"""dkr7test --batch and --record end to end on simulated machines: through
pipes, a pseudo-terminal and (for the full-screen program's record) tmux.

    batch_e2e.py DKR7TEST HELP_TXT
"""

import json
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
from tmuxdrive import Tmux, through_one_board_start_up  # noqa: E402

BINARY = None
HELP = None
ENV = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8")

START_IRQ = "Нажмите любую клавишу для остановки теста ..."
START_NO_IRQ = "Прерывания ОТКЛЮЧЕНЫ. Для остановки теста нажмите любую клавишу..."
SUCCESS = "Тест выполнен успешно!"
FAILED = "Ошибки при выполнении теста!"
PROGRESS = re.compile(r"^Длительность теста: \d\d:\d\d:\d\d   Цикл: (\d+) *( Ошибок: (\d+))?$")
ISO = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$")

WALK = "Ошибка формир.-приема РК!"
FLAG1 = "Ошибка формир флагов!"
IRQ1 = "Ошибка прерывания!"
UNPLANNED = "Ошибка:незапланированное прерывание"


def board(**keys):
    return "[board]\n" + "".join("%s = %s\n" % (k, v) for k, v in keys.items())


def read_records(path):
    """The complete lines of a JSON Lines file (a torn last line is left out)."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return [json.loads(line) for line in text.split("\n")[:-1]]


class Batch(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="dkr7-batch-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def machine(self, text="[board]\n", clock="virtual", audit="on"):
        path = os.path.join(self.dir, "m%d.txt" % len(os.listdir(self.dir)))
        with open(path, "w", encoding="utf-8") as f:
            f.write("clock = %s\naudit = %s\n%s" % (clock, audit, text))
        return path

    def run_batch(self, machine, *args):
        p = subprocess.run([BINARY, "--batch", "--sim=" + machine, *args], capture_output=True,
                           env=ENV, stdin=subprocess.DEVNULL, timeout=60, cwd=self.dir)
        return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8")

    def check_record(self, r):
        """Every member with its type."""
        self.assertEqual(r["program"], "dkr7test")
        self.assertIsInstance(r["version"], str)
        for k in ("start", "end"):
            self.assertRegex(r[k], ISO)
        self.assertLessEqual(r["start"], r["end"])
        self.assertIsInstance(r["host"], str)
        self.assertTrue(r["host"])
        b = r["board"]
        if b is not None:
            self.assertRegex(b["bdf"], r"^[0-9a-f]{4}:[0-9a-f]{2}:[0-9a-f]{2}\.[0-7]$")
            for k in ("base", "id"):
                self.assertIs(type(b[k]), int)
            self.assertTrue(b["irq"] is None or type(b["irq"]) is int)
            for k in ("serial", "type"):
                self.assertTrue(b[k] is None or isinstance(b[k], str))
        s = r["settings"]
        self.assertIs(type(s["interrupts"]), bool)
        self.assertIn(s["errors"], ("stop", "count"))
        self.assertIs(type(r["passes"]), int)
        self.assertIs(type(r["errors"]), int)
        f = r["first_failure"]
        if f is not None:
            self.assertIs(type(f["code"]), int)
            self.assertIsInstance(f["message"], str)
            self.assertIs(type(f["pass"]), int)
        self.assertIn(r["verdict"], ("pass", "fail", "not run", "stopped"))

    # -- a good board -------------------------------------------------------

    def test_good_board_passes_n_passes(self):
        for irq, first in (("on", START_IRQ), ("off", START_NO_IRQ)):
            with self.subTest(irq=irq):
                rec = os.path.join(self.dir, "good-%s.jsonl" % irq)
                status, out, err = self.run_batch(self.machine(), "--irq=" + irq, "--passes=5",
                                                  "--record=" + rec)
                self.assertEqual(status, 0, err)
                lines = out.split("\n")
                self.assertEqual(lines[0], first)
                self.assertEqual(lines[1], " ")
                passes = [int(PROGRESS.match(l).group(1)) for l in lines[2:7]]
                self.assertEqual(passes, [1, 2, 3, 4, 5])
                self.assertEqual(lines[7], SUCCESS)
                self.assertEqual(lines[8], "verdict: pass; passes: 5; errors: 0")
                self.assertEqual(lines[9:], [""])
                self.assertIn("sim-audit: ok", err)
                [r] = read_records(rec)
                self.check_record(r)
                self.assertEqual(r["verdict"], "pass")
                self.assertEqual(r["passes"], 5)
                self.assertEqual(r["errors"], 0)
                self.assertIsNone(r["first_failure"])
                self.assertEqual(r["settings"], {"interrupts": irq == "on", "errors": "stop"})
                self.assertEqual(r["board"], {"bdf": "0000:00:00.0", "base": 0x300, "irq": 5,
                                              "serial": "00001", "type": "DKR7-PCI",
                                              "id": 0x40D0})

    def test_seconds_on_the_machine_clock(self):
        # 32 ms of waits a pass on the virtual clock: 2 s hold 62 passes.
        status, out, err = self.run_batch(self.machine(), "--irq=on", "--seconds=2")
        self.assertEqual(status, 0, err)
        shown = [int(m.group(1)) for m in map(PROGRESS.match, out.split("\n")) if m]
        self.assertEqual(shown, list(range(1, len(shown) + 1)))
        self.assertIn(len(shown), (62, 63))
        self.assertIn("Длительность теста: 00:00:01", out)

    # -- faults -------------------------------------------------------------

    FAULTS = [
        ("no plug", "plug = off", "off", WALK, 11),
        ("stuck K line", "stuck_k = 0x0001", "off", WALK, 12),
        ("stuck T line", "stuck_t = 0x0008", "off", WALK, 21),
        ("no flags", "faults = no-flags", "off", FLAG1, 31),
        ("sticky flags", "faults = sticky-flags", "off", FLAG1, 31),
        ("no interrupt", "faults = no-irq", "on", IRQ1, 41),
        ("spurious interrupt", "faults = spurious-irq", "off", FLAG1, 31),
    ]

    def test_every_fault_fails_with_its_line_and_code(self):
        for name, fault, irq, message, code in self.FAULTS:
            with self.subTest(name, mode="stop"):
                rec = os.path.join(self.dir, "stop.jsonl")
                status, out, err = self.run_batch(self.machine("[board]\n%s\n" % fault),
                                                  "--irq=" + irq, "--passes=5",
                                                  "--record=" + rec)
                self.assertEqual(status, 1, err)
                lines = out.split("\n")
                # The failure line of F4 right after the first progress line.
                self.assertEqual(PROGRESS.match(lines[2]).group(1), "1")
                self.assertEqual(lines[3], message)
                self.assertEqual(lines[4], "verdict: fail; passes: 1; errors: 1; first failure: "
                                 "code %d at pass 1: %s" % (code, message))
                self.assertNotIn(SUCCESS, out)
                self.assertIn("sim-audit: ok", err)
                r = read_records(rec)[-1]
                self.check_record(r)
                self.assertEqual(r["verdict"], "fail")
                self.assertEqual(r["first_failure"], {"code": code, "message": message, "pass": 1})
            with self.subTest(name, mode="count"):
                rec = os.path.join(self.dir, "count.jsonl")
                status, out, err = self.run_batch(self.machine("[board]\n%s\n" % fault),
                                                  "--irq=" + irq, "--passes=4",
                                                  "--errors=count", "--record=" + rec)
                self.assertEqual(status, 1, err)
                lines = out.split("\n")
                errs = [int(m.group(3)) for m in map(PROGRESS.match, lines) if m]
                self.assertEqual(errs, [0, 1, 2, 3])
                self.assertEqual(lines[6], FAILED)
                self.assertNotIn(message, lines[:7])  # count mode adds no failure line
                self.assertIn("sim-audit: ok", err)
                r = read_records(rec)[-1]
                self.check_record(r)
                self.assertEqual((r["verdict"], r["passes"], r["errors"]), ("fail", 4, 4))
                self.assertEqual(r["first_failure"], {"code": code, "message": message, "pass": 1})

    # -- boards that cannot be tested, bad usage ------------------------------

    def test_not_run_and_bad_usage(self):
        two = board(base="0x300") + board(base="0x320", irq=7)
        cases = [
            ("no PCI BIOS", "pcibios = off\n" + board(), [], 3, "no PCI BIOS"),
            ("no board", "", [], 3, "no DKR7-PCI board found"),
            ("foreign device only", board(subsystem="0x01011234"), [], 3,
             "no DKR7-PCI board found"),
            ("nothing answers", board(rid="0xFFFF"), [], 3,
             "nothing answers at base 0x300 (the identification register reads 0xFFFF)"),
            ("two boards, no --base", two, [], 2,
             "2 DKR7-PCI boards, at 0x300, 0x320: choose one with --base=HEX"),
            ("wrong --base", two, ["--base=310"], 2,
             "no DKR7-PCI board at base 0x310 (the boards are at 0x300, 0x320)"),
            ("no usable IRQ", board(irq=0), ["--irq=on"], 3, "no usable IRQ (0)"),
        ]
        for name, machine, args, want, message in cases:
            with self.subTest(name):
                rec = os.path.join(self.dir, "notrun.jsonl")
                status, out, err = self.run_batch(self.machine(machine), *args,
                                                  "--record=" + rec)
                self.assertEqual(status, want, err)
                self.assertEqual(out, "")
                self.assertIn(message, err)
                self.assertIn("sim-audit: ok", err)
                r = read_records(rec)[-1]
                self.check_record(r)
                self.assertEqual((r["verdict"], r["passes"]), ("not run", 0))
                self.assertIn(message, r["reason"])

    def test_two_boards_with_base_takes_that_board(self):
        rec = os.path.join(self.dir, "two.jsonl")
        m = self.machine(board(base="0x300", serial="11111")
                         + board(base="0x320", irq=7, serial="22222", type="ДКР7"))
        status, out, err = self.run_batch(m, "--base=0x320", "--irq=on", "--passes=2",
                                          "--record=" + rec)
        self.assertEqual(status, 0, err)
        [r] = read_records(rec)
        self.assertEqual(r["board"]["base"], 0x320)
        self.assertEqual(r["board"]["irq"], 7)
        self.assertEqual(r["board"]["serial"], "22222")
        self.assertEqual(r["board"]["type"], "ДКР7    ")

    def test_bad_options(self):
        m = self.machine()
        cases = [
            (["--batch", "--base=xyz"], "--base needs a hexadecimal I/O base"),
            (["--batch", "--base=0"], "--base needs"),
            (["--batch", "--base=FFFF"], "--base needs"),
            (["--batch", "--irq=maybe"], "--irq must be on or off"),
            (["--batch", "--errors=ignore"], "--errors must be stop or count"),
            (["--batch", "--passes=0"], "--passes needs"),
            (["--batch", "--passes=-3"], "--passes needs"),
            (["--batch", "--seconds=soon"], "--seconds needs"),
            (["--batch", "--passes=3", "--seconds=3"], "exclude each other"),
            (["--batch", "--passes=3", "--passes=4"], "given twice"),
            (["--passes=3"], "--passes needs --batch"),
            (["--batch", "--record="], "--record= needs a file name"),
            (["--batch", "--frobnicate"], "unknown option '--frobnicate'"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                p = subprocess.run([BINARY, "--sim=" + m, *args], capture_output=True, env=ENV,
                                   stdin=subprocess.DEVNULL, timeout=30, cwd=self.dir)
                self.assertEqual(p.returncode, 2)
                self.assertEqual(p.stdout, b"")
                self.assertIn(message, p.stderr.decode())
        p = subprocess.run([BINARY, "--sim=" + os.path.join(self.dir, "none.txt"), "--batch"],
                           capture_output=True, env=ENV, timeout=30)
        self.assertEqual(p.returncode, 2)

    def test_help_shows_both_options(self):
        p = subprocess.run([BINARY, "--help"], capture_output=True, env=ENV, timeout=30)
        self.assertEqual(p.returncode, 0)
        out = p.stdout.decode()
        for word in ("--batch", "--record=FILE", "--passes=N", "--seconds=S", "--base=HEX",
                     "pciscan --json", "--sim=FILE"):
            self.assertIn(word, out)

    # -- stopping by a signal -------------------------------------------------

    def start_endless(self, machine, *args):
        p = subprocess.Popen([BINARY, "--batch", "--sim=" + machine, *args],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             stdin=subprocess.DEVNULL, env=ENV, cwd=self.dir)
        self.addCleanup(lambda: p.poll() is None and p.kill())
        return p

    def test_signal_stops_the_run_and_removes_the_hookup(self):
        for sig, irq in ((signal.SIGTERM, "on"), (signal.SIGINT, "on"), (signal.SIGTERM, "off")):
            with self.subTest(sig=sig.name, irq=irq):
                rec = os.path.join(self.dir, "stop.jsonl")
                p = self.start_endless(self.machine(), "--irq=" + irq, "--record=" + rec)
                # Mid-run: wait for the tenth pass.
                seen = b""
                while b"\xd0\xa6\xd0\xb8\xd0\xba\xd0\xbb: 10 " not in seen:
                    chunk = p.stdout.read1(65536)
                    self.assertTrue(chunk, "the run ended by itself")
                    seen += chunk
                p.send_signal(sig)
                out, err = p.communicate(timeout=30)
                out, err = (seen + out).decode(), err.decode()
                self.assertEqual(p.returncode, 128 + sig)
                self.assertIn("sim-audit: ok", err)
                self.assertIn("stopped by " + sig.name, err)
                r = read_records(rec)[-1]
                self.check_record(r)
                self.assertEqual(r["verdict"], "stopped")
                self.assertGreaterEqual(r["passes"], 10)
                last = [int(m.group(1)) for m in map(PROGRESS.match, out.split("\n")) if m][-1]
                self.assertEqual(last, r["passes"])
                self.assertIn("verdict: stopped; passes: %d; errors: 0" % r["passes"], out)

    def test_reader_of_the_output_gone_stops_the_run(self):
        # As in `dkr7test --batch | head -3`: the record is still written.
        rec = os.path.join(self.dir, "pipe.jsonl")
        p = self.start_endless(self.machine(), "--irq=on", "--record=" + rec)
        p.stdout.read1(100)
        p.stdout.close()
        err = p.stderr.read().decode()
        self.assertEqual(p.wait(timeout=30), 128 + signal.SIGPIPE)
        self.assertIn("sim-audit: ok", err)
        r = read_records(rec)[-1]
        self.check_record(r)
        self.assertEqual((r["verdict"], r["reason"]), ("stopped", "stopped by SIGPIPE"))

    def test_signal_ends_a_hanging_eeprom_wait(self):
        rec = os.path.join(self.dir, "hang.jsonl")
        p = self.start_endless(self.machine(board(**{"faults": "vpd-hang"})), "--irq=on",
                               "--record=" + rec)
        time.sleep(0.3)
        self.assertIsNone(p.poll())  # waits for the EEPROM
        p.send_signal(signal.SIGTERM)
        out, err = p.communicate(timeout=30)
        self.assertEqual(p.returncode, 128 + signal.SIGTERM, err)
        self.assertIn("sim-audit: ok", err.decode())
        self.assertEqual(out, b"")  # no test was run
        [r] = read_records(rec)
        self.check_record(r)
        self.assertEqual((r["verdict"], r["passes"]), ("stopped", 0))
        self.assertIsNone(r["board"]["serial"])
        self.assertIsNone(r["board"]["type"])

    # -- the record -----------------------------------------------------------

    def test_two_runs_append_two_lines(self):
        rec = os.path.join(self.dir, "two.jsonl")
        for passes in (2, 3):
            status, _, err = self.run_batch(self.machine(), "--passes=%d" % passes,
                                            "--record=" + rec)
            self.assertEqual(status, 0, err)
        with open(rec, encoding="utf-8") as f:
            lines = f.read().split("\n")
        self.assertEqual(lines[2], "")
        records = [json.loads(l) for l in lines[:2]]
        for r in records:
            self.check_record(r)
        self.assertEqual([r["passes"] for r in records], [2, 3])

    def test_record_after_a_torn_line_starts_a_line_of_its_own(self):
        rec = os.path.join(self.dir, "torn.jsonl")
        with open(rec, "w") as f:
            f.write('{"program": "dkr7test", "ver')  # a crash in the middle of a write
        status, _, err = self.run_batch(self.machine(), "--passes=2", "--record=" + rec)
        self.assertEqual(status, 0, err)
        with open(rec, encoding="utf-8") as f:
            lines = f.read().split("\n")
        self.assertEqual(lines[0], '{"program": "dkr7test", "ver')
        self.assertEqual(lines[2], "")
        r = json.loads(lines[1])
        self.check_record(r)
        self.assertEqual(r["passes"], 2)

    def test_unwritable_record_fails_before_the_test(self):
        os.mkdir(os.path.join(self.dir, "dir"))
        for path in ("/nonexistent-dir/r.jsonl", os.path.join(self.dir, "dir")):
            with self.subTest(path=path):
                trace = os.path.join(self.dir, "ports.log")
                m = self.machine("trace = %s\n[board]\n" % trace)
                status, out, err = self.run_batch(m, "--passes=3", "--record=" + path)
                self.assertEqual(status, 2)
                self.assertEqual(out, "")
                self.assertIn("cannot write the record '%s'" % path, err)
                # Not a single port of the board was touched.
                with open(trace) as f:
                    self.assertNotIn("0x030", f.read())

    def test_a_record_that_cannot_be_written_ends_non_zero(self):
        # /dev/full takes the file open but refuses every write.
        status, out, err = self.run_batch(self.machine(), "--passes=2", "--record=/dev/full")
        self.assertEqual(status, 2)
        self.assertIn("verdict: pass; passes: 2", out)  # the test itself ran
        self.assertIn("cannot write the record '/dev/full'", err)
        status, out, err = self.run_batch(self.machine("[board]\nplug = off\n"),
                                          "--record=/dev/full")
        self.assertEqual(status, 1)  # a failed test stays a failed test
        self.assertIn("cannot write the record", err)

    # -- on a terminal --------------------------------------------------------

    def test_progress_line_rewritten_in_place_on_a_terminal(self):
        pid, fd = pty.fork()
        if pid == 0:
            os.execve(BINARY, [BINARY, "--batch", "--sim=" + self.machine(), "--passes=3"], ENV)
        data = b""
        while True:
            r, _, _ = select.select([fd], [], [], 30)
            if not r:
                break
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            data += chunk
        _, st = os.waitpid(pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(st), 0)
        text = data.decode().replace("\r\n", "\n")
        lines = text.split("\n")
        self.assertEqual(lines[0], START_NO_IRQ)
        # The blank place and the three passes share one line, each written
        # over the one before.
        parts = lines[1].split("\r")
        self.assertEqual(parts[0], " ")
        self.assertEqual([PROGRESS.match(p).group(1) for p in parts[1:]], ["1", "2", "3"])
        self.assertEqual(lines[2], SUCCESS)

    # -- the full-screen program records its runs too ----------------------

    def test_full_screen_program_records_every_run(self):
        shutil.copy(HELP, os.path.join(self.dir, "help.txt"))
        rec = os.path.join(self.dir, "fs.jsonl")
        t = Tmux([BINARY, "--sim=" + self.machine("[board]\nserial = А0001\n"),
                  "--record=" + rec], cwd=self.dir)
        self.addCleanup(t.close)
        through_one_board_start_up(t)
        for _ in range(2):
            t.send("F4")
            # The new run's window replaces the last one, verdict and all.
            t.wait_gone(SUCCESS)
            t.wait_for("Цикл: 3")
            t.send("q")
            t.wait_for(SUCCESS)
        # F4 and a key in one go: the run ends as soon as the key is seen,
        # before its first pass when it is already waiting; the record counts
        # what the window shows.
        t._tmux("send-keys", "F4", "q")
        deadline = time.monotonic() + 15
        while len(read_records(rec)) < 3 and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(0.3)  # the screen of the run that wrote it
        shown = re.search(r"Цикл: (\d+)", t.wait_for(SUCCESS))
        t.send("M-x")
        self.assertEqual(t.wait_exit(), 0)
        records = read_records(rec)
        self.assertEqual(len(records), 3)
        self.assertEqual(records[2]["passes"], int(shown.group(1)) if shown else 0)
        for r in records:
            self.check_record(r)
            self.assertEqual(r["verdict"], "pass")
        for r in records[:2]:
            self.assertGreaterEqual(r["passes"], 3)
            self.assertEqual(r["board"]["serial"], "А0001")
            self.assertEqual(r["settings"], {"interrupts": False, "errors": "stop"})

    def test_full_screen_program_says_when_a_record_is_lost(self):
        shutil.copy(HELP, os.path.join(self.dir, "help.txt"))
        t = Tmux([BINARY, "--sim=" + self.machine(), "--record=/dev/full"], cwd=self.dir)
        self.addCleanup(t.close)
        through_one_board_start_up(t)
        t.send("F4")
        t.wait_for("Цикл: 3")
        t.send("q")
        s = t.wait_for("Протокол теста не записан!")
        self.assertIn(SUCCESS, s)
        t.send("M-x")
        self.assertEqual(t.wait_exit(), 2)
        self.assertIn("cannot write the record '/dev/full'", t.wait_for("cannot write"))

    def test_full_screen_program_refuses_an_unwritable_record(self):
        shutil.copy(HELP, os.path.join(self.dir, "help.txt"))
        p = subprocess.run([BINARY, "--sim=" + self.machine(), "--record=/nonexistent-dir/r"],
                           capture_output=True, env=ENV, timeout=30, cwd=self.dir,
                           stdin=subprocess.DEVNULL)
        self.assertEqual(p.returncode, 2)
        self.assertIn("cannot write the record", p.stderr.decode())
        self.assertEqual(p.stdout, b"")  # the screen was never opened


if __name__ == "__main__":
    BINARY, HELP = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
