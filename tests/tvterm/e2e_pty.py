"""The terminal backend in a pseudo-terminal, fed raw bytes: mouse reports,
garbage and truncated escape sequences, a C locale, an unknown terminal,
no terminal at all, and no output while nothing changes.

    e2e_pty.py PATH/tvterm_probe
"""

import fcntl
import os
import re
import pty
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

from probe_log import ProbeLog  # noqa: E402 (it finds tests/e2e_lib itself)
from workdir import folder_for  # noqa: E402

PROBE = None


class Probe:
    """The probe on a pseudo-terminal of 80x25 (under `wrap`, a command line
    put before it, when given)."""

    def __init__(self, term="screen-256color", lang="C.UTF-8", cols=80, rows=25, wrap=()):
        self.dir = tempfile.mkdtemp(prefix="tvterm-")
        self.log = ProbeLog(os.path.join(self.dir, "log"))
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": term,
               "LANG": lang, "LC_ALL": lang}
        if wrap:
            # LeakSanitizer stops the process with ptrace, which a tracer
            # in front (strace) already holds: its check would fail the run.
            env["ASAN_OPTIONS"] = "detect_leaks=0"
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            argv = [*wrap, PROBE, self.log.path]
            os.execve(argv[0], argv, env)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        self.out = b""
        self.status = None

    def read(self, timeout=0.05):
        got = b""
        end = time.monotonic() + timeout
        while True:
            left = end - time.monotonic()
            if left <= 0:
                break
            r, _, _ = select.select([self.fd], [], [], left)
            if not r:
                break
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            got += chunk
        self.out += got
        return got

    def wait_log(self, pred, timeout=15.0):
        # Reading the terminal paces the looks (it waits up to 50 ms).
        return self.log.wait(pred, "a match", timeout, meanwhile=self.read, every=0)

    def wait_ready(self):
        return self.wait_log(lambda l: any(x.startswith("ready") for x in l))

    def send(self, data):
        os.write(self.fd, data)

    def quit(self):
        self.send(b"Q")
        return self.wait_exit()

    def wait_exit(self, timeout=15.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            self.read()
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
                self.read()
                return status
        raise AssertionError("probe did not end")

    def close(self):
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            except OSError:
                pass
        try:
            os.close(self.fd)
        except OSError:
            pass
        shutil.rmtree(self.dir, ignore_errors=True)


def x10(button, x, y):
    return b"\x1b[M" + bytes([32 + button, 33 + x, 33 + y])


class MouseTest(unittest.TestCase):
    def events(self, data, ups=1, term="xterm-256color"):
        """The mouse events the probe logs for `data`, once `ups` ups came."""
        p = Probe(term=term)
        try:
            p.wait_ready()
            p.send(data)
            lines = p.wait_log(lambda l: sum(x.startswith("up") for x in l) >= ups)
            p.quit()
            return [x for x in lines if x.split()[0] in ("down", "move", "up")]
        finally:
            p.close()

    def check(self, term, press, drag, release):
        p = Probe(term=term)
        try:
            p.wait_ready()
            p.send(press)
            p.wait_log(lambda l: any(x.startswith("down") for x in l))
            p.send(drag)
            p.wait_log(lambda l: any(x.startswith("move") for x in l))
            p.send(release)
            lines = p.wait_log(lambda l: any(x.startswith("up") for x in l))
            events = [x for x in lines if x.split()[0] in ("down", "move", "up")]
            self.assertEqual(events, ["down 10 5 1 0", "move 12 6 1 0", "up 12 6 0 0"])
            self.assertEqual(os.WEXITSTATUS(p.quit()), 0)
            # Mouse reporting asked for while running (button events and
            # drags), switched off at the end.
            self.assertIn(b"\x1b[?1002h", p.out)
            self.assertIn(b"\x1b[?1002l", p.out)
        finally:
            p.close()

    def test_x10_reports(self):
        self.check("screen-256color", x10(0, 10, 5), x10(32, 12, 6), x10(3, 12, 6))

    def test_sgr_reports(self):
        self.check("xterm-256color", b"\x1b[<0;11;6M", b"\x1b[<32;13;7M", b"\x1b[<0;13;7m")

    def test_right_button_wheel_and_bare_motion(self):
        # Wheel, and motion with no button held (any-motion terminals): nothing.
        events = self.events(b"\x1b[<64;3;3M\x1b[<35;4;4M\x1b[<2;5;5M\x1b[<34;6;5M\x1b[<2;6;5m")
        self.assertEqual(events, ["down 4 4 2 0", "move 5 4 2 0", "up 5 4 0 0"])

    def test_up_only_when_every_button_is_up(self):
        # Left held, right pressed and let go: the left drag goes on; up
        # comes when the left button goes up too.
        events = self.events(b"\x1b[<0;3;3M\x1b[<2;3;3M\x1b[<2;3;3m\x1b[<32;4;3M\x1b[<0;4;3m")
        self.assertEqual(events, ["down 2 2 1 0", "down 2 2 3 0", "move 3 2 1 0", "up 3 2 0 0"])

    def test_reports_in_one_read(self):
        # Double clicks are for the framework to find: both presses come as they are.
        events = self.events(x10(0, 3, 2) + x10(3, 3, 2) + x10(2, 4, 2) + x10(3, 4, 2), ups=2,
                             term="screen-256color")
        self.assertEqual(events, ["down 3 2 1 0", "up 3 2 0 0", "down 4 2 2 0", "up 4 2 0 0"])


class InputTest(unittest.TestCase):
    def keys(self, data):
        """Sends data then 'z'; returns the keys logged before the 'z'."""
        p = Probe()
        try:
            p.wait_ready()
            p.send(data)
            p.read(0.1)
            p.send(b"z")
            lines = p.wait_log(lambda l: any(x.startswith("key 2C7A") for x in l))
            keys = [x for x in lines if x.startswith("key")]
            self.assertEqual(keys[-1], "key 2C7A 0000")
            self.assertEqual(os.WEXITSTATUS(p.quit()), 0)
            return keys[:-1]
        finally:
            p.close()

    def test_garbage_and_truncated_sequences_give_no_keys(self):
        for data in [b"\x1b[", b"\x1b[1;5", b"\x1b[999999999999~", b"\x1b[?25h",
                     b"\x1bO", b"\x1b[[", b"\x1b[M", b"\x1b[<0;1", b"\xff\xfe",
                     b"\xd0", b"\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20X"]:
            with self.subTest(data=data):
                self.assertEqual(self.keys(data), [])

    def test_keys_split_across_writes(self):
        p = Probe()
        try:
            p.wait_ready()
            # ESC and the rest of F5 arrive apart, within the escape delay.
            os.write(p.fd, b"\x1b[1")
            os.write(p.fd, b"5~")
            p.send(b"\xd1")  # first byte of 'я'
            p.send(b"\x8f")
            lines = p.wait_log(lambda l: sum(x.startswith("key") for x in l) >= 2)
            self.assertEqual([x for x in lines if x.startswith("key")],
                             ["key 3F00 0000", "key 2CEF 0000"])
            p.quit()
        finally:
            p.close()

    def test_lone_escape(self):
        self.assertEqual(self.keys(b"\x1b"), ["key 011B 0000"])


class OutputTest(unittest.TestCase):
    def test_nothing_written_while_idle(self):
        p = Probe()
        try:
            p.wait_ready()
            p.read(0.5)  # the first frame
            # The probe flushes an unchanged screen every 100 ms.
            self.assertEqual(p.read(1.0), b"")
            before = len(p.out)
            p.send(b"a")
            p.wait_log(lambda l: any(x.startswith("key 1E61") for x in l))
            p.read(0.5)
            self.assertIn(b"key 1E61", p.out[before:])
            self.assertEqual(p.read(1.0), b"")
            p.quit()
        finally:
            p.close()

    # What a key changes (cells and the cursor) goes out in one write, and
    # the wait between keys is one call (its own signal mask), no more.
    @unittest.skipUnless(shutil.which("strace"), "strace is not installed")
    def test_a_key_is_answered_in_one_write(self):
        calls = os.path.join(folder_for(self, "tvterm-strace-"), "calls")
        p = Probe(wrap=(shutil.which("strace"), "-s", "65536", "-o", calls, "-e",
                        "trace=read,write,ppoll,poll,rt_sigprocmask"))
        try:
            p.wait_ready()
            p.read(0.5)
            p.send(b"z")
            p.wait_log(lambda l: any(x.startswith("key 2C7A") for x in l))
            p.read(0.5)
            self.assertEqual(os.WEXITSTATUS(p.quit()), 0)
        finally:
            p.close()
        with open(calls) as f:
            lines = f.read().splitlines()
        start = next(i for i, l in enumerate(lines) if l.startswith('read(0, "z"'))
        end = next(i for i, l in enumerate(lines) if l.startswith('read(0, "Q"'))
        between = [l.split("(")[0] for l in lines[start + 1:end]]
        writes = [l for l in lines[start + 1:end] if l.startswith("write(1,")]
        self.assertEqual(len(writes), 1, "\n".join(lines[start:end + 1]))
        self.assertIn("key 2C7A", writes[0])
        self.assertNotIn("rt_sigprocmask", between)
        self.assertNotIn("poll", between)  # ppoll's own look is enough

    def test_c_locale_shows_ascii(self):
        p = Probe(lang="C")
        try:
            p.wait_ready()
            p.read(0.5)
            self.assertEqual(os.WEXITSTATUS(p.quit()), 0)
            body = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z@]", b"", p.out)
            self.assertTrue(all(b < 0x80 for b in body), body)
            self.assertIn(b"+====+", body)
            self.assertIn(b"|Test|", body)  # Cyrillic as Latin letters, one a cell
        finally:
            p.close()

    def test_utf8_glyphs(self):
        p = Probe()
        try:
            p.wait_ready()
            p.read(0.5)
            p.quit()
            self.assertIn("╔════╗".encode(), p.out)
            self.assertIn("Тест".encode(), p.out)
            self.assertIn("░▒▓█ ►◄↑↓".encode(), p.out)
        finally:
            p.close()


class RefusalTest(unittest.TestCase):
    def run_probe(self, **kw):
        with tempfile.TemporaryDirectory() as d:
            return subprocess.run([PROBE, os.path.join(d, "log")], capture_output=True,
                                  text=True, timeout=30, **kw)

    def test_stdin_not_a_terminal(self):
        r = self.run_probe(stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr.strip(), "tvterm_probe: standard input is not a terminal")

    def test_stdout_not_a_terminal(self):
        master, slave = pty.openpty()
        try:
            r = self.run_probe(stdin=slave)
        finally:
            os.close(master)
            os.close(slave)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr.strip(), "tvterm_probe: standard output is not a terminal")

    def test_terminal_that_cannot_position_the_cursor(self):
        p = Probe(term="dumb")
        try:
            self.assertEqual(os.WEXITSTATUS(p.wait_exit()), 1)
            self.assertIn(b"tvterm_probe: terminal type 'dumb' cannot position the cursor", p.out)
        finally:
            p.close()

    def test_unknown_terminal_type(self):
        p = Probe(term="no-such-terminal-type")
        try:
            status = p.wait_exit()
            self.assertEqual(os.WEXITSTATUS(status), 1)
            self.assertIn(b"tvterm_probe: cannot use terminal type 'no-such-terminal-type'",
                          p.out)
        finally:
            p.close()


if __name__ == "__main__":
    PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
