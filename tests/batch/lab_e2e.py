#!/usr/bin/env python3
"""A lab of test PCs: the burn-in units installed with the programs pass
`systemd-analyze verify`; the metrics file of --metrics is valid for
`promtool check metrics`, replaced whole, and a real prometheus-node-exporter
serves the board's series from its textfile collector.

    lab_e2e.py BUILD_DIR

Each part that needs a tool this machine lacks is skipped with the reason.
"""
import os
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e_lib"))
from workdir import board, folder_for, next_machine, settings  # noqa: E402

BUILD = None
ENV = dict(os.environ, LC_ALL="C.UTF-8")
UNITS = ("dkr7-burnin@.service", "dkr7-burnin@.timer")
NODE_EXPORTER = shutil.which("prometheus-node-exporter") or shutil.which("node_exporter")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Lab(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="dkr7-lab-")
        env = dict(os.environ, DESTDIR=cls.root)
        r = subprocess.run(["cmake", "--install", BUILD, "--prefix", "/usr"], env=env,
                           capture_output=True, text=True, timeout=120)
        assert r.returncode == 0, r.stderr
        cls.dkr7test = os.path.join(cls.root, "usr", "bin", "dkr7test")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        self.dir = folder_for(self, "dkr7-lab-run-")

    def machine(self, text):
        return next_machine(self.dir, settings(clock="virtual") + text)

    def batch(self, machine, *args):
        return subprocess.run([self.dkr7test, "--batch", "--sim=" + machine, *args],
                              capture_output=True, env=ENV, stdin=subprocess.DEVNULL, timeout=60)

    # -- the units ----------------------------------------------------------

    def test_units_installed_and_verified(self):
        units = os.path.join(self.root, "usr", "lib", "systemd", "system")
        for u in UNITS:
            self.assertTrue(os.path.isfile(os.path.join(units, u)), u)
        if not shutil.which("systemd-analyze"):
            self.skipTest("systemd-analyze is not installed (package systemd)")
        # The units name the program by name (systemd finds it in /usr/bin or
        # /usr/local/bin, where the package or `make install` puts it): in a
        # mount namespace of its own the installed one is /usr/local/bin's.
        inst = os.path.join(self.dir, "dkr7-burnin@E000.service")
        shutil.copy(os.path.join(units, UNITS[0]), inst)
        script = ('mount -t tmpfs dkr7 /usr/local/bin && cp "$1" /usr/local/bin/ && shift && '
                  'exec systemd-analyze verify "$@"')
        argv = ["unshare", "-m", "sh", "-c", script, "sh", self.dkr7test,
                os.path.join(units, UNITS[0]), inst, os.path.join(units, UNITS[1])]
        probe = subprocess.run(["unshare", "-m", "true"], capture_output=True)
        if probe.returncode != 0:
            self.skipTest("no mount namespace here for the installed program: %s"
                          % probe.stderr.decode().strip())
        r = subprocess.run(argv, capture_output=True, text=True, timeout=120,
                           env=dict(ENV, MANPATH=os.path.join(self.root, "usr", "share", "man")))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(r.stderr.strip(), "")

    def test_the_service_runs_the_unattended_test_with_record_and_metrics(self):
        with open(os.path.join(self.root, "usr", "lib", "systemd", "system", UNITS[0])) as f:
            unit = f.read()
        start = unit[unit.index("ExecStart="):].split("\n")
        line = start[0] + start[1] if start[0].endswith("\\") else start[0]
        for word in ("dkr7test --batch", "--base=%i", "--record=/var/log/dkr7/",
                     "--metrics=${DKR7_BURNIN_METRICS}/"):
            self.assertIn(word, line)
        self.assertIn("LogsDirectory=dkr7", unit)
        with open(os.path.join(self.root, "usr", "lib", "systemd", "system", UNITS[1])) as f:
            timer = f.read()
        self.assertIn("OnCalendar=", timer)
        self.assertIn("WantedBy=timers.target", timer)

    # -- the metrics file ----------------------------------------------------

    def metrics_of(self, machine, *args):
        path = os.path.join(self.dir, "dkr7-burnin-300.prom")
        p = self.batch(machine, "--metrics=" + path, *args)
        with open(path) as f:
            return p, path, f.read()

    def test_metrics_file_for_every_verdict(self):
        cases = [
            ("pass", board(serial="А0042"), ["--passes=3"], 0),
            ("fail", board(plug="off"), ["--errors=count", "--passes=2"], 1),
            ("not run", "pcibios = off\n" + board(), [], 3),
        ]
        for verdict, machine, args, status in cases:
            with self.subTest(verdict):
                p, path, text = self.metrics_of(self.machine(machine), *args)
                self.assertEqual(p.returncode, status, p.stderr)
                lines = [l for l in text.split("\n") if l and not l.startswith("#")]
                series = dict(l.rsplit(" ", 1) for l in lines)
                host = socket.gethostname()
                serial, base = {"pass": ("А0042", "0300"), "fail": ("00001", "0300"),
                                "not run": ("", "")}[verdict]
                labels = 'serial="%s",base="%s",host="%s"' % (serial, base, host)
                for v in ("pass", "fail", "not run", "stopped"):
                    self.assertEqual(series['dkr7_test_verdict{%s,verdict="%s"}' % (labels, v)],
                                     "1" if v == verdict else "0", text)
                passes = {"pass": "3", "fail": "2", "not run": "0"}[verdict]
                self.assertEqual(series["dkr7_test_passes{%s}" % labels], passes)
                self.assertEqual(series["dkr7_test_errors{%s}" % labels],
                                 "2" if verdict == "fail" else "0")
                self.assertEqual(series["dkr7_test_first_failure_code{%s}" % labels],
                                 "11" if verdict == "fail" else "0")
                self.assertAlmostEqual(float(series["dkr7_test_end_time_seconds{%s}" % labels]),
                                       time.time(), delta=60)
                self.assertIn("dkr7_test_duration_seconds{%s}" % labels, series)
                # Readable by the collector, and no temporary file left.
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode) & 0o444, 0o444)
                self.assertEqual([n for n in os.listdir(self.dir) if n.startswith(".")], [])
                if shutil.which("promtool"):
                    r = subprocess.run(["promtool", "check", "metrics"], input=text.encode(),
                                       capture_output=True, timeout=60)
                    self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        if not shutil.which("promtool"):
            self.skipTest("promtool is not installed (package prometheus)")

    def test_metrics_file_is_replaced_whole(self):
        m = self.machine(board())
        _, path, _ = self.metrics_of(m, "--passes=1")
        before = os.stat(path).st_ino
        with open(path) as reader:  # a collector in the middle of its read
            _, _, text = self.metrics_of(m, "--passes=2")
            self.assertIn("passes", reader.read())  # it reads the old file to its end
        self.assertNotEqual(os.stat(path).st_ino, before)  # renamed over, not rewritten
        self.assertIn('} 2\n', text)

    def test_a_stopped_run_has_its_metrics(self):
        path = os.path.join(self.dir, "stopped.prom")
        p = subprocess.Popen([self.dkr7test, "--batch", "--sim=" + self.machine(board()),
                              "--metrics=" + path], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, env=ENV)
        p.stdout.read1(200)
        p.send_signal(signal.SIGTERM)
        p.communicate(timeout=30)
        self.assertEqual(p.returncode, -signal.SIGTERM)
        with open(path) as f:
            self.assertIn('verdict="stopped"} 1', f.read())

    def test_a_metrics_file_that_cannot_be_written_is_refused_before_the_test(self):
        os.mkdir(os.path.join(self.dir, "dir.prom"))
        for path, why in (("/nonexistent-dir/x.prom", "no folder /nonexistent-dir"),
                          (os.path.join(self.dir, "dir.prom"), "not a regular file")):
            with self.subTest(path):
                trace = os.path.join(self.dir, "ports.log")
                m = self.machine("trace = %s\n" % trace + board())
                # Nothing is half done: a record named beside it is not made.
                record = os.path.join(self.dir, "runs.jsonl")
                p = self.batch(m, "--metrics=" + path, "--record=" + record)
                self.assertEqual(p.returncode, 2)
                self.assertFalse(os.path.exists(record))
                self.assertEqual(p.stdout, b"")
                self.assertIn("cannot write the metrics file '%s': %s" % (path, why),
                              p.stderr.decode())
                with open(trace) as f:
                    self.assertNotIn("0x030", f.read())

    # -- node_exporter --------------------------------------------------------

    def test_node_exporter_serves_the_boards_series(self):
        if not NODE_EXPORTER:
            self.skipTest("prometheus-node-exporter is not installed "
                          "(package prometheus-node-exporter)")
        textfiles = os.path.join(self.dir, "textfile")
        os.mkdir(textfiles)
        two = board(base="0x300", serial="11111") + board(base="0xE000", irq=11, serial="22222")
        for base in ("300", "E000"):
            p = self.batch(self.machine(two), "--base=" + base, "--passes=2",
                           "--metrics=%s/dkr7-burnin-%s.prom" % (textfiles, base))
            self.assertEqual(p.returncode, 0, p.stderr)
        port = free_port()
        exporter = subprocess.Popen(
            [NODE_EXPORTER, "--web.listen-address=127.0.0.1:%d" % port,
             "--collector.disable-defaults", "--collector.textfile",
             "--collector.textfile.directory=" + textfiles],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(lambda: (exporter.poll() is None and exporter.kill(), exporter.wait()))
        deadline = time.monotonic() + 60
        body = None
        while time.monotonic() < deadline and exporter.poll() is None:
            try:
                with urllib.request.urlopen("http://127.0.0.1:%d/metrics" % port,
                                            timeout=5) as r:
                    body = r.read().decode()
                break
            except OSError:
                time.sleep(0.2)
        self.assertIsNotNone(body, exporter.stderr.read().decode() if exporter.poll() else "")
        host = socket.gethostname()
        for serial, base in (("11111", "0300"), ("22222", "E000")):
            labels = 'base="%s",host="%s",serial="%s"' % (base, host, serial)
            self.assertIn('dkr7_test_verdict{%s,verdict="pass"} 1' % labels, body)
            self.assertIn("dkr7_test_passes{%s} 2" % labels, body)
        # The collector took the files without complaint.
        self.assertIn("\nnode_textfile_scrape_error 0\n", body)


if __name__ == "__main__":
    BUILD = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
