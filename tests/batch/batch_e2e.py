#!/usr/bin/env python3
"""dkr7test --batch and --record end to end on simulated machines: through
pipes, a pseudo-terminal, an interactive bash in tmux and (for the
full-screen program's record) tmux.

    batch_e2e.py DKR7TEST HELP_TXT
"""

import json
import os
import pty
import re
import resource
import shlex
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e_lib"))
from dkr7steps import through_one_board_start_up  # noqa: E402
from procinfo import cpu_seconds  # noqa: E402
from pty_output import read_all  # noqa: E402
from tmuxdrive import Tmux  # noqa: E402
from waits import wait_until  # noqa: E402
from workdir import board, folder_for, next_machine, settings  # noqa: E402

BINARY = None
HELP = None
ENV = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8")

START_IRQ = "Нажмите любую клавишу для остановки теста ..."
START_NO_IRQ = "Прерывания ОТКЛЮЧЕНЫ. Для остановки теста нажмите любую клавишу..."
SUCCESS = "Тест выполнен успешно!"
FAILED = "Ошибки при выполнении теста!"
PROGRESS = re.compile(r"^Длительность теста: \d\d:\d\d:\d\d   Цикл: (\d+) *( Ошибок: (\d+))?$")
SUMMARY = re.compile(r"^verdict: (pass|fail|not run|stopped); passes: (\d+); errors: (\d+); "
                     r"duration: (\d+\.\d{3}) s(; first failure: code (\d+) at pass (\d+): .*)?"
                     r"(; reason: .*)?$")
ISO = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$")
EEPROM_HUNG = ("the serial EEPROM of the board at 0000:00:00.0 does not answer the read of its "
               "address 0xCC within 3 s")

WALK = "Ошибка формир.-приема РК!"
FLAG1 = "Ошибка формир флагов!"
IRQ1 = "Ошибка прерывания!"

RECORD_MEMBERS = ["format", "program", "version", "machine", "start", "end", "duration_s",
                  "host", "board", "settings", "requested", "passes", "errors",
                  "first_failure", "verdict", "reason"]
BOARD_MEMBERS = ["bdf", "base", "base_hex", "irq", "serial", "type", "id", "id_hex"]


def read_records(path):
    """The complete lines of a JSON Lines file (a torn last line is left out)."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return [json.loads(line) for line in text.split("\n")[:-1]]


def no_core():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


class Batch(unittest.TestCase):
    def setUp(self):
        self.dir = folder_for(self, "dkr7-batch-")

    def machine(self, text="[board]\n", clock="virtual", audit="on"):
        return next_machine(self.dir, settings(clock=clock, audit=audit) + text)

    def run_batch(self, machine, *args, **kw):
        p = subprocess.run([BINARY, "--batch", "--sim=" + machine, *args], capture_output=True,
                           env=ENV, stdin=subprocess.DEVNULL, timeout=60, cwd=self.dir, **kw)
        return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8")

    def check_record(self, r):
        """Every member, in its order, with its type: the same shape whatever
        the run was."""
        self.assertEqual(list(r), RECORD_MEMBERS)
        self.assertEqual(r["format"], 1)
        self.assertEqual(r["program"], "dkr7test")
        self.assertRegex(r["version"], r"^\d+\.\d+")
        self.assertEqual(list(r["machine"]), ["kind", "path"])
        self.assertIn(r["machine"]["kind"], ("sim", "hw"))
        self.assertTrue(r["machine"]["path"] is None or os.path.isabs(r["machine"]["path"]))
        for k in ("start", "end"):
            self.assertRegex(r[k], ISO)
        self.assertLessEqual(r["start"], r["end"])
        self.assertIsInstance(r["duration_s"], (int, float))
        self.assertGreaterEqual(r["duration_s"], 0)
        self.assertIsInstance(r["host"], str)
        self.assertTrue(r["host"])
        b = r["board"]
        if b is not None:
            self.assertEqual(list(b), BOARD_MEMBERS)
            self.assertRegex(b["bdf"], r"^[0-9a-f]{4}:[0-9a-f]{2}:[0-9a-f]{2}\.[0-7]$")
            for k in ("base", "id"):
                self.assertIs(type(b[k]), int)
                self.assertEqual(b[k + "_hex"], "%04X" % b[k])
            self.assertTrue(b["irq"] is None or type(b["irq"]) is int)
            for k in ("serial", "type"):
                self.assertTrue(b[k] is None or isinstance(b[k], str))
        self.assertEqual(list(r["settings"]), ["interrupts", "errors"])
        self.assertIs(type(r["settings"]["interrupts"]), bool)
        self.assertIn(r["settings"]["errors"], ("stop", "count"))
        self.assertEqual(list(r["requested"]), ["passes", "seconds"])
        self.assertTrue(r["requested"]["passes"] is None or type(r["requested"]["passes"]) is int)
        self.assertTrue(r["requested"]["seconds"] is None
                        or isinstance(r["requested"]["seconds"], (int, float)))
        self.assertIs(type(r["passes"]), int)
        self.assertIs(type(r["errors"]), int)
        f = r["first_failure"]
        if f is not None:
            self.assertEqual(list(f), ["code", "message", "pass"])
            self.assertIs(type(f["code"]), int)
            self.assertIsInstance(f["message"], str)
            self.assertIs(type(f["pass"]), int)
        self.assertIn(r["verdict"], ("pass", "fail", "not run", "stopped"))
        # A reason exactly where the verdict needs one.
        if r["verdict"] in ("not run", "stopped"):
            self.assertIsInstance(r["reason"], str)
            self.assertTrue(r["reason"])
        else:
            self.assertIsNone(r["reason"])

    def last_line_is_summary(self, out, verdict, passes=None):
        lines = out.split("\n")
        self.assertEqual(lines[-1], "")
        m = SUMMARY.match(lines[-2])
        self.assertTrue(m, lines[-2])
        self.assertEqual(m.group(1), verdict)
        if passes is not None:
            self.assertEqual(int(m.group(2)), passes)
        return m

    # -- a good board -------------------------------------------------------

    def test_good_board_passes_n_passes(self):
        # 32 ms of waits a pass on the virtual clock with interrupts, 16 without,
        # and a microsecond a port access (a few hundred a pass).
        for irq, first, seconds in (("on", START_IRQ, 0.16), ("off", START_NO_IRQ, 0.08)):
            with self.subTest(irq=irq):
                rec = os.path.join(self.dir, "good-%s.jsonl" % irq)
                m = self.machine()
                status, out, err = self.run_batch(m, "--irq=" + irq, "--passes=5",
                                                  "--record=" + rec)
                self.assertEqual(status, 0, err)
                lines = out.split("\n")
                self.assertEqual(lines[0], first)
                self.assertEqual(lines[1], " ")
                # Off a terminal: the first pass, then (within the second
                # the run lasts) only the last, written before the verdict.
                passes = [int(PROGRESS.match(l).group(1)) for l in lines[2:4]]
                self.assertEqual(passes, [1, 5])
                self.assertEqual(lines[4], SUCCESS)
                summary = re.match(r"verdict: pass; passes: 5; errors: 0; duration: (\d+\.\d{3}) s$",
                                   lines[5])
                self.assertTrue(summary, lines[5])
                self.assertGreater(float(summary.group(1)), seconds)
                self.assertLess(float(summary.group(1)), seconds + 0.005)
                self.assertEqual(lines[6:], [""])
                self.assertIn("sim-audit: ok", err)
                [r] = read_records(rec)
                self.check_record(r)
                self.assertEqual(r["verdict"], "pass")
                self.assertEqual(r["passes"], 5)
                self.assertEqual(r["errors"], 0)
                self.assertIsNone(r["first_failure"])
                self.assertEqual(r["machine"], {"kind": "sim", "path": m})
                self.assertEqual(r["requested"], {"passes": 5, "seconds": None})
                self.assertGreater(r["duration_s"], seconds)
                self.assertLess(r["duration_s"], seconds + 0.005)
                self.assertEqual(r["settings"], {"interrupts": irq == "on", "errors": "stop"})
                self.assertEqual(r["board"], {"bdf": "0000:00:00.0", "base": 0x300,
                                              "base_hex": "0300", "irq": 5, "serial": "00001",
                                              "type": "DKR7-PCI", "id": 0x40D0,
                                              "id_hex": "40D0"})

    def test_seconds_on_the_machine_clock(self):
        # 32 ms of waits a pass on the virtual clock: 2 s hold 62 passes.
        rec = os.path.join(self.dir, "s.jsonl")
        status, out, err = self.run_batch(self.machine(), "--irq=on", "--seconds=2",
                                          "--record=" + rec)
        self.assertEqual(status, 0, err)
        shown = [int(m.group(1)) for m in map(PROGRESS.match, out.split("\n")) if m]
        [r] = read_records(rec)
        self.assertIn(r["passes"], (62, 63))
        self.assertEqual(shown, [1, r["passes"]])
        self.assertIn("Длительность теста: 00:00:01", out)
        self.assertEqual(r["requested"], {"passes": None, "seconds": 2})
        self.assertGreaterEqual(r["duration_s"], 2.0)
        self.assertLess(r["duration_s"], 2.1)

    def test_sim_without_file_and_machine_member(self):
        rec = os.path.join(self.dir, "builtin.jsonl")
        p = subprocess.run([BINARY, "--batch", "--sim", "--passes", "1", "--record", rec],
                           capture_output=True, env=ENV, stdin=subprocess.DEVNULL, timeout=60)
        self.assertEqual(p.returncode, 0, p.stderr)
        [r] = read_records(rec)
        self.check_record(r)
        self.assertEqual(r["machine"], {"kind": "sim", "path": None})

    def test_a_log_gets_a_line_a_while_not_a_line_a_pass(self):
        # A minute of the machine's clock (1875 passes): the first, one each
        # 10 s, the last.
        status, out, err = self.run_batch(self.machine(), "--seconds=60")
        self.assertEqual(status, 0, err)
        shown = [int(m.group(1)) for m in map(PROGRESS.match, out.split("\n")) if m]
        self.assertGreaterEqual(len(shown), 6)
        self.assertLessEqual(len(shown), 9)
        self.assertEqual(shown[0], 1)
        self.assertEqual(shown, sorted(shown))
        self.last_line_is_summary(out, "pass", shown[-1])

    def test_quiet_prints_only_the_summary(self):
        for args, verdict, status_want in ((["--passes=3"], "pass", 0),
                                           (["--errors=count", "--passes=3"], "fail", 1)):
            with self.subTest(args=args):
                m = self.machine() if verdict == "pass" else self.machine("[board]\nplug = off\n")
                status, out, err = self.run_batch(m, "--quiet", *args)
                self.assertEqual(status, status_want, err)
                self.assertEqual(len(out.split("\n")), 2, out)
                self.last_line_is_summary(out, verdict, 3)
        status, out, _ = self.run_batch(self.machine(), "-q", "--passes", "2")
        self.assertEqual(out, "verdict: pass; passes: 2; errors: 0; duration: 0.032 s\n")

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
                m = SUMMARY.match(lines[4])
                self.assertTrue(m, lines[4])
                self.assertEqual(lines[4], "verdict: fail; passes: 1; errors: 1; duration: %s s; "
                                 "first failure: code %d at pass 1: %s"
                                 % (m.group(4), code, message))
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
                # A changing error count is written at most once a second: the
                # first pass, then the last one held back.
                errs = [int(m.group(3)) for m in map(PROGRESS.match, lines) if m]
                self.assertEqual(errs, [0, 3])
                self.assertEqual(lines[4], FAILED)
                self.assertNotIn(message, lines[:5])  # count mode adds no failure line
                self.last_line_is_summary(out, "fail", 4)
                self.assertIn("sim-audit: ok", err)
                r = read_records(rec)[-1]
                self.check_record(r)
                self.assertEqual((r["verdict"], r["passes"], r["errors"]), ("fail", 4, 4))
                self.assertEqual(r["first_failure"], {"code": code, "message": message, "pass": 1})

    # -- boards that cannot be tested, bad usage ------------------------------

    def test_not_run_has_status_3_and_a_record(self):
        cases = [
            ("no PCI BIOS", "pcibios = off\n" + board(), [], "no PCI BIOS", False),
            ("no board", "", [], "no DKR7-PCI board found", False),
            ("foreign device only", board(subsystem="0x01011234"), [],
             "no DKR7-PCI board found", False),
            ("nothing answers", board(rid="0xFFFF"), [],
             "nothing answers at base 0x300 (the identification register reads 0xFFFF)", True),
            ("no usable IRQ", board(irq=0), ["--irq=on"],
             "the board has no usable IRQ (0): --irq=on cannot be met", True),
            # On the virtual clock the EEPROM's 3 s pass at once.
            ("hanging EEPROM", board(faults="vpd-hang"), [], EEPROM_HUNG, True),
        ]
        for name, machine, args, message, has_board in cases:
            with self.subTest(name):
                rec = os.path.join(self.dir, "notrun.jsonl")
                status, out, err = self.run_batch(self.machine(machine), *args,
                                                  "--record=" + rec)
                self.assertEqual(status, 3, err)
                self.assertEqual(out.count("\n"), 1)  # the summary line alone
                m = self.last_line_is_summary(out, "not run", 0)
                self.assertIn(message, m.group(8))
                self.assertIn("dkr7test: not run: " + message, err)
                self.assertIn("sim-audit: ok", err)
                r = read_records(rec)[-1]
                self.check_record(r)
                self.assertEqual((r["verdict"], r["passes"], r["duration_s"]), ("not run", 0, 0))
                self.assertIn(message, r["reason"])
                self.assertEqual(r["board"] is not None, has_board)
        # The EEPROM that did not answer is named when it is given up.
        _, _, err = self.run_batch(self.machine(board(faults="vpd-hang")))
        self.assertIn("pci: " + EEPROM_HUNG + ": given up", err)

    def test_bad_usage_has_status_2_and_no_record(self):
        two = board(base="0x300") + board(base="0x320", irq=7)
        cases = [
            ("two boards, no --base", two, [],
             "2 DKR7-PCI boards, at 0x300, 0x320: choose one with --base=HEX"),
            ("wrong --base", two, ["--base=310"],
             "no DKR7-PCI board at base 0x310 (the boards are at 0x300, 0x320)"),
        ]
        for name, machine, args, message in cases:
            with self.subTest(name):
                rec = os.path.join(self.dir, "usage.jsonl")
                status, out, err = self.run_batch(self.machine(machine), *args,
                                                  "--record=" + rec)
                self.assertEqual(status, 2, err)
                self.assertEqual(out, "")
                self.assertIn("dkr7test: " + message + "\nTry 'dkr7test --help'.", err)
                self.assertIn("sim-audit: ok", err)
                self.assertEqual(read_records(rec), [])

    def test_record_has_one_shape_on_every_machine(self):
        six = "".join(board(base="0x%X" % (0x300 + 0x20 * i), irq=3 + i,
                            serial="0000%d" % i) for i in range(6))
        machines = [
            ("no board", "", []),
            ("one board", board(), ["--passes=2"]),
            ("six boards", six, ["--base=0x3A0", "--passes=2", "--irq=on"]),
            ("hanging EEPROM", board(faults="vpd-hang"), []),
            ("no PCI BIOS", "pcibios = off\n" + board(), []),
            ("a failing board", board(plug="off"), ["--errors=count", "--passes=3"]),
        ]
        rec = os.path.join(self.dir, "shape.jsonl")
        for name, machine, args in machines:
            self.run_batch(self.machine(machine), "--record=" + rec, *args)
        records = read_records(rec)
        self.assertEqual(len(records), len(machines))
        for (name, _, _), r in zip(machines, records):
            with self.subTest(name):
                self.check_record(r)
        self.assertEqual(records[2]["board"]["base"], 0x3A0)
        self.assertEqual(records[2]["board"]["serial"], "00005")
        self.assertIsNone(records[3]["board"]["serial"])
        self.assertEqual(records[5]["requested"], {"passes": 3, "seconds": None})
        self.assertEqual(records[5]["first_failure"]["code"], 11)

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

    def test_a_hanging_eeprom_of_another_board_is_said_and_the_test_runs(self):
        m = self.machine(board(base="0x300", faults="vpd-hang") + board(base="0x320"))
        rec = os.path.join(self.dir, "other.jsonl")
        status, out, err = self.run_batch(m, "--base=320", "--passes=2", "--record=" + rec)
        self.assertEqual(status, 0, err)
        self.assertIn("pci: " + EEPROM_HUNG + ": given up", err)
        self.assertEqual(err.count("given up"), 1)  # and not waited for again
        [r] = read_records(rec)
        self.assertEqual((r["verdict"], r["board"]["base"]), ("pass", 0x320))

    def test_help_shows_the_options(self):
        for flag in ("--help", "-h"):
            p = subprocess.run([BINARY, flag], capture_output=True, env=ENV, timeout=30)
            self.assertEqual(p.returncode, 0)
            out = p.stdout.decode()
            for word in ("--batch", "--record=FILE", "--passes=N", "--seconds=S", "--base=HEX",
                         "--metrics=FILE", "--quiet", "pciscan --json", "--sim=FILE",
                         "Exit status"):
                self.assertIn(word, out)

    # -- stopping by a signal -------------------------------------------------

    def start_endless(self, machine, *args):
        p = subprocess.Popen([BINARY, "--batch", "--sim=" + machine, *args],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             stdin=subprocess.DEVNULL, env=ENV, cwd=self.dir,
                             preexec_fn=no_core)
        self.addCleanup(lambda: p.poll() is None and p.kill())
        return p

    def test_an_ending_signal_stops_the_run_and_kills_by_itself(self):
        cases = [(signal.SIGTERM, "on"), (signal.SIGINT, "on"), (signal.SIGHUP, "on"),
                 (signal.SIGQUIT, "on"), (signal.SIGTERM, "off"), (signal.SIGQUIT, "off")]
        for sig, irq in cases:
            with self.subTest(sig=sig.name, irq=irq):
                rec = os.path.join(self.dir, "stop.jsonl")
                p = self.start_endless(self.machine(), "--irq=" + irq, "--record=" + rec)
                # Mid-run: the first progress line is out.
                seen = b""
                while "Цикл: 1 ".encode() not in seen:
                    chunk = p.stdout.read1(65536)
                    self.assertTrue(chunk, "the run ended by itself")
                    seen += chunk
                p.send_signal(sig)
                out, err = p.communicate(timeout=30)
                out, err = (seen + out).decode(), err.decode()
                # Dead by the signal, as the shell and systemd expect.
                self.assertEqual(p.returncode, -sig)
                self.assertIn("sim-audit: ok", err)
                self.assertIn("stopped by " + sig.name, err)
                r = read_records(rec)[-1]
                self.check_record(r)
                self.assertEqual(r["verdict"], "stopped")
                self.assertEqual(r["reason"], "stopped by " + sig.name)
                self.assertGreaterEqual(r["passes"], 1)
                last = [int(m.group(1)) for m in map(PROGRESS.match, out.split("\n")) if m][-1]
                self.assertEqual(last, r["passes"])
                self.assertIn(SUCCESS, out)  # the run's own end: verdict, hookup taken back
                m = self.last_line_is_summary(out, "stopped", r["passes"])
                self.assertEqual(m.group(8), "; reason: stopped by " + sig.name)

    def test_reader_of_the_output_gone_stops_the_run(self):
        # As in `dkr7test --batch | head -3`: the record is still written.
        rec = os.path.join(self.dir, "pipe.jsonl")
        p = self.start_endless(self.machine(), "--irq=on", "--record=" + rec)
        p.stdout.read1(100)
        p.stdout.close()
        err = p.stderr.read().decode()
        self.assertEqual(p.wait(timeout=30), -signal.SIGPIPE)
        self.assertIn("sim-audit: ok", err)
        self.assertIn("dkr7test: standard output: Broken pipe", err)
        r = read_records(rec)[-1]
        self.check_record(r)
        self.assertEqual((r["verdict"], r["reason"]), ("stopped", "stopped by SIGPIPE"))

    def test_signal_ends_a_hanging_eeprom_wait(self):
        # The real clock: the wait would last its 3 s.
        rec = os.path.join(self.dir, "hang.jsonl")
        p = self.start_endless(self.machine(board(faults="vpd-hang"), clock="real"), "--irq=on",
                               "--record=" + rec)
        time.sleep(0.5)
        self.assertIsNone(p.poll())  # waits for the EEPROM
        p.send_signal(signal.SIGTERM)
        out, err = p.communicate(timeout=30)
        self.assertEqual(p.returncode, -signal.SIGTERM, err)
        self.assertIn("sim-audit: ok", err.decode())
        self.assertNotIn("given up", err.decode())
        self.last_line_is_summary(out.decode(), "stopped", 0)  # no test was run
        [r] = read_records(rec)
        self.check_record(r)
        self.assertEqual((r["verdict"], r["passes"]), ("stopped", 0))
        self.assertIsNone(r["board"]["serial"])
        self.assertIsNone(r["board"]["type"])

    def test_a_hanging_eeprom_off_a_terminal_is_given_up_without_spinning(self):
        rec = os.path.join(self.dir, "given-up.jsonl")
        m = self.machine(board(faults="vpd-hang"), clock="real")
        start = time.monotonic()
        p = self.start_endless(m, "--record=" + rec)
        cpu = 0.0
        while p.poll() is None and time.monotonic() - start < 30:
            try:
                cpu = cpu_seconds(p.pid)
            except (OSError, IndexError):
                pass
            time.sleep(0.2)
        out, err = p.communicate(timeout=30)
        wall = time.monotonic() - start
        self.assertEqual(p.returncode, 3, err)
        self.assertGreater(wall, 2.9)
        self.assertLess(wall, 20)
        self.assertLess(cpu, 0.5, "%.2f s of CPU in %.1f s" % (cpu, wall))
        err = err.decode()
        self.assertIn("pci: " + EEPROM_HUNG + ": given up (no key can come here)", err)
        self.assertIn("dkr7test: not run: " + EEPROM_HUNG, err)
        [r] = read_records(rec)
        self.check_record(r)
        self.assertEqual((r["verdict"], r["reason"]), ("not run", EEPROM_HUNG))

    def test_a_for_loop_in_bash_ends_at_the_first_ctrl_c(self):
        rec = os.path.join(self.dir, "loop.jsonl")
        m = self.machine(clock="real")
        run = "%s --batch --sim=%s --record=%s" % tuple(map(shlex.quote, (BINARY, m, rec)))
        with Tmux(["bash", "--norc", "--noprofile", "-i"], cwd=self.dir, width=100,
                  env={"PS1": "ready> "}) as t:
            t.wait_for("ready>")
            t.send('for i in 1 2 3; do %s; echo "run $i: $?"; done; echo loop-over' % run,
                   literal=True)
            t.send("Enter")
            wait_until(lambda: re.search(r"Цикл: [2-9]", t.screen()), what="a running test")
            t.send("C-c")
            t.wait_for("verdict: stopped")
            wait_until(lambda: t.screen().rstrip().endswith("ready>"), what="the prompt")
            t.send('echo "status $?"', literal=True)
            t.send("Enter")
            # Bash saw the run die by SIGINT: it left the loop (status 130).
            lines = t.wait_for("status 130").split("\n")
            self.assertFalse([l for l in lines if l.startswith("run ")], lines)
            self.assertNotIn("loop-over", lines)
            self.assertEqual(lines.count(START_NO_IRQ), 1, lines)
        [r] = read_records(rec)
        self.assertEqual((r["verdict"], r["reason"]), ("stopped", "stopped by SIGINT"))

    # -- output that is lost --------------------------------------------------

    def test_lost_output_is_said_and_not_success(self):
        trace_full = self.machine("trace = /dev/full\n[board]\n")
        cases = [
            ("a full disk", '"$@" > /dev/full', self.machine(), "standard output: "
             "No space left on device"),
            ("standard output closed", '"$@" >&-', self.machine(),
             "standard output: Bad file descriptor"),
            ("a trace that cannot be written", '"$@"', trace_full, "trace"),
        ]
        for name, shell, m, said in cases:
            with self.subTest(name):
                rec = os.path.join(self.dir, "lost.jsonl")
                p = subprocess.run(["sh", "-c", shell, "sh", BINARY, "--batch", "--sim=" + m,
                                    "--passes=2", "--record=" + rec],
                                   stdin=subprocess.DEVNULL, capture_output=True, timeout=60,
                                   env=ENV, cwd=self.dir)
                err = p.stderr.decode()
                self.assertEqual(p.returncode, 2, err)
                self.assertIn(said, err)
                self.assertIn("sim-audit: ok", err)
                # The record did not take the place of the closed output.
                r = read_records(rec)[-1]
                self.check_record(r)
                self.assertEqual(r["verdict"], "pass")
        # A failed test stays a failed test.
        p = subprocess.run(["sh", "-c", '"$@" >/dev/full', "sh", BINARY, "--batch",
                            "--sim=" + self.machine("[board]\nplug = off\n")],
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=60, env=ENV)
        self.assertEqual(p.returncode, 1)
        self.assertIn(b"standard output: No space left on device", p.stderr)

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

    def test_a_record_that_is_no_regular_file_is_refused_before_the_test(self):
        os.mkdir(os.path.join(self.dir, "dir"))
        fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(fifo)
        cases = [("/nonexistent-dir/r.jsonl", "No such file or directory"),
                 (os.path.join(self.dir, "dir"), "a directory, not a regular file"),
                 (fifo, "a FIFO, not a regular file"),
                 ("/dev/full", "a device, not a regular file")]
        for path, why in cases:
            with self.subTest(path=path):
                trace = os.path.join(self.dir, "ports.log")
                m = self.machine("trace = %s\n[board]\n" % trace)
                status, out, err = self.run_batch(m, "--passes=3", "--record=" + path)
                self.assertEqual(status, 2)
                self.assertEqual(out, "")
                self.assertIn("cannot write the record '%s': %s" % (path, why), err)
                # Not a single port of the board was touched.
                with open(trace) as f:
                    self.assertNotIn("0x030", f.read())

    def limit_file_size(self):
        # Writes past 4 kB fail with EFBIG (SIGXFSZ ignored, as a full disk
        # would fail them): the record file is a regular one, already full.
        resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

    def test_a_record_that_cannot_be_written_ends_non_zero(self):
        rec = os.path.join(self.dir, "full.jsonl")
        with open(rec, "w") as f:
            f.write("x" * 4095 + "\n")
        status, out, err = self.run_batch(self.machine(), "--passes=2", "--record=" + rec,
                                          preexec_fn=self.limit_file_size)
        self.assertEqual(status, 2)
        self.assertIn("verdict: pass; passes: 2", out)  # the test itself ran
        self.assertIn("cannot write the record '%s'" % rec, err)
        status, out, err = self.run_batch(self.machine("[board]\nplug = off\n"),
                                          "--record=" + rec, preexec_fn=self.limit_file_size)
        self.assertEqual(status, 1)  # a failed test stays a failed test
        self.assertIn("cannot write the record", err)
        with open(rec) as f:
            self.assertEqual(f.read(), "x" * 4095 + "\n")  # nothing half written

    # -- on a terminal --------------------------------------------------------

    def test_progress_line_rewritten_in_place_on_a_terminal(self):
        pid, fd = pty.fork()
        if pid == 0:
            os.execve(BINARY, [BINARY, "--batch", "--sim=" + self.machine(), "--passes=3"], ENV)
        data = read_all(fd)
        _, st = os.waitpid(pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(st), 0)
        text = data.decode().replace("\r\n", "\n")
        lines = text.split("\n")
        self.assertEqual(lines[0], START_NO_IRQ)
        # The blank place and the three passes share one line, each written
        # over the one before: on a terminal every pass is shown.
        parts = lines[1].split("\r")
        self.assertEqual(parts[0], " ")
        self.assertEqual([PROGRESS.match(p).group(1) for p in parts[1:]], ["1", "2", "3"])
        self.assertEqual(lines[2], SUCCESS)
        self.assertTrue(SUMMARY.match(lines[3]), lines[3])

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
        wait_until(lambda: len(read_records(rec)) >= 3, what="the third record")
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
            self.assertEqual(r["requested"], {"passes": None, "seconds": None})
        for r in records[:2]:
            self.assertGreaterEqual(r["passes"], 3)
            self.assertEqual(r["board"]["serial"], "А0001")
            self.assertEqual(r["settings"], {"interrupts": False, "errors": "stop"})

    def test_full_screen_program_says_when_a_record_is_lost(self):
        shutil.copy(HELP, os.path.join(self.dir, "help.txt"))
        rec = os.path.join(self.dir, "full.jsonl")
        with open(rec, "w") as f:
            f.write("x" * 4095 + "\n")
        # sh's ulimit counts 512-byte blocks: writes past 4 kB fail.
        limited = ["sh", "-c", "ulimit -f 8 && trap '' XFSZ && exec \"$0\" \"$@\"", BINARY,
                   "--sim=" + self.machine(), "--record=" + rec]
        t = Tmux(limited, cwd=self.dir)
        self.addCleanup(t.close)
        through_one_board_start_up(t)
        t.send("F4")
        t.wait_for("Цикл: 3")
        t.send("q")
        s = t.wait_for("Протокол теста не записан!")
        self.assertIn(SUCCESS, s)
        t.send("M-x")
        self.assertEqual(t.wait_exit(), 2)
        self.assertIn("cannot write the record '%s'" % rec, t.wait_for("cannot write"))

    def test_full_screen_program_refuses_an_unwritable_record(self):
        shutil.copy(HELP, os.path.join(self.dir, "help.txt"))
        for path in ("/nonexistent-dir/r", "/dev/full"):
            with self.subTest(path=path):
                p = subprocess.run([BINARY, "--sim=" + self.machine(), "--record=" + path],
                                   capture_output=True, env=ENV, timeout=30, cwd=self.dir,
                                   stdin=subprocess.DEVNULL)
                self.assertEqual(p.returncode, 2)
                self.assertIn("cannot write the record", p.stderr.decode())
                self.assertEqual(p.stdout, b"")  # the screen was never opened


if __name__ == "__main__":
    BINARY, HELP = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
