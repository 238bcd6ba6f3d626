#!/usr/bin/env python3
"""dkr7demo in a pseudo-terminal: replies typed at the prompts, a key stops
the running test and ends the program, and the terminal modes are the same
afterwards as before, also when the program is ended by a signal."""
import os
import signal
import subprocess
import sys
import termios

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e_lib"))
from pty_output import read_all, read_until  # noqa: E402
from waits import wait_until  # noqa: E402
from workdir import board, settings, work_folder, write_file  # noqa: E402

DEMO = sys.argv[1]
TIMEOUT = 30.0
failures = []


class Session:
    def __init__(self, machine, output_pipe=False, stoppable=False):
        self.master, self.slave = os.openpty()
        self.before = termios.tcgetattr(self.slave)
        env = dict(os.environ, LC_ALL="C.UTF-8")
        # Output through the terminal, or through a pipe the test can close.
        self.reader = None
        out = self.slave
        if output_pipe:
            self.reader, out = os.pipe()
        # A session of its own keeps the test's terminal out of it; but a
        # stop signal is dropped in a process group without a parent outside
        # it, so a program that must be stoppable gets only a group of its own.
        group = dict(process_group=0) if stoppable else dict(start_new_session=True)
        self.p = subprocess.Popen([DEMO, "--sim=" + machine], stdin=self.slave,
                                  stdout=out, stderr=out, env=env, **group)
        if output_pipe:
            os.close(out)
        self.out = b""

    def source(self):
        return self.reader if self.reader is not None else self.master

    def wait_for(self, text):
        want = text.encode()
        self.out = read_until(self.source(), lambda data: want in data, TIMEOUT, self.out)
        if want not in self.out:
            raise AssertionError("no %r in %r" % (text, self.out.decode("utf-8", "replace")))

    def wait_for_mode(self, raw):
        def cooked():
            return bool(termios.tcgetattr(self.slave)[3] & (termios.ICANON | termios.ECHO))
        wait_until(lambda: cooked() != raw, TIMEOUT,
                   "the terminal to go %s" % ("raw" if raw else "back"), every=0.02)

    def type(self, text):
        os.write(self.master, text.encode())

    def finish(self):
        try:
            rc = self.p.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.p.kill()
            raise AssertionError("the program did not end")
        if self.reader is None:  # what is left on the terminal
            self.out += read_all(self.master, timeout=0.1)
        after = termios.tcgetattr(self.slave)
        os.close(self.master)
        os.close(self.slave)
        return rc, after


def answer(s):
    s.wait_for("Базовый адрес(HEX) : ")
    s.type("305\n")
    s.wait_for("Ошибка. ")
    s.type("300\n")
    s.wait_for("IRQ: ")
    s.type("5\n")
    s.wait_for(" Выход из teste() по нажатию любой Клавиши.")
    s.wait_for_mode(raw=True)


def case(name, body):
    try:
        body()
        print("ok  " + name)
    except AssertionError as e:
        failures.append("%s: %s" % (name, e))


with work_folder("dkr7demo-pty-") as d:
    for clock in ("virtual", "real"):
        machine = write_file(d, clock + ".sim", settings(clock=clock) + board())

        def key_stops(machine=machine):
            s = Session(machine)
            answer(s)
            s.type("x")
            rc, after = s.finish()
            out = s.out.decode("utf-8", "replace")
            if rc != 0:
                raise AssertionError("exit status %d" % rc)
            if not out.rstrip().endswith("Выход из программы по нажатию любой Клавиши."):
                raise AssertionError("did not end after the key: %r" % out[-200:])
            if "305" not in out:
                raise AssertionError("replies were not echoed")
            if "x" in out.split(" Выход из teste() по нажатию любой Клавиши.")[-1]:
                raise AssertionError("the key was echoed")
            if after != s.before:
                raise AssertionError("terminal modes changed: %r -> %r" % (s.before, after))

        case("a key stops the test and ends the program (%s clock)" % clock, key_stops)

    machine = os.path.join(d, "virtual.sim")
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        def killed(sig=sig):
            s = Session(machine)
            answer(s)
            s.p.send_signal(sig)
            rc, after = s.finish()
            if rc != -sig:
                raise AssertionError("exit status %d, expected death by signal %d" % (rc, sig))
            if after != s.before:
                raise AssertionError("terminal modes not restored")

        case("terminal restored after %s" % signal.Signals(sig).name, killed)

    def reader_gone():
        # The reader of the output leaves while the test runs; the next line
        # the program writes ends it with SIGPIPE.
        s = Session(machine, output_pipe=True)
        answer(s)
        os.close(s.reader)
        s.reader = -1
        s.type("x")
        rc, after = s.finish()
        if rc != -signal.SIGPIPE:
            raise AssertionError("exit status %d, expected death by SIGPIPE" % rc)
        if after != s.before:
            raise AssertionError("terminal modes not restored")

    case("terminal restored after SIGPIPE", reader_gone)

    def process_state(pid):
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]

    def wait_state(s, stopped):
        wait_until(lambda: (process_state(s.p.pid) in "Tt") == stopped, TIMEOUT,
                   "the program to be %s" % ("stopped" if stopped else "continued"), every=0.02)

    def stopped_and_continued():
        # Ctrl-Z: while stopped, the terminal is the user's own; once
        # continued, a single key (no Enter) still stops the test.
        s = Session(machine, stoppable=True)
        answer(s)
        os.kill(s.p.pid, signal.SIGTSTP)
        wait_state(s, True)
        if termios.tcgetattr(s.slave) != s.before:
            os.kill(s.p.pid, signal.SIGKILL)
            raise AssertionError("terminal left raw while the program is stopped")
        os.kill(s.p.pid, signal.SIGCONT)
        wait_state(s, False)
        s.wait_for_mode(raw=True)
        s.type("x")
        rc, after = s.finish()
        if rc != 0:
            raise AssertionError("exit status %d" % rc)
        if after != s.before:
            raise AssertionError("terminal modes changed")

    if os.path.exists("/proc/self/stat") and sys.version_info >= (3, 11):
        case("terminal given back while stopped, taken again on continue",
             stopped_and_continued)

    def eof_at_prompt():
        s = Session(machine)
        s.wait_for("Базовый адрес(HEX) : ")
        s.type("\x04")  # end of input on a terminal
        rc, after = s.finish()
        if rc != 1:
            raise AssertionError("exit status %d" % rc)
        if after != s.before:
            raise AssertionError("terminal modes changed")

    case("end of input at a prompt", eof_at_prompt)

if failures:
    print("\n".join("FAIL " + f for f in failures))
    sys.exit(1)
