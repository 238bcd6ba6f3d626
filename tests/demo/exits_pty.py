#!/usr/bin/env python3
"""dkr7demo ended by a signal at each of its stages, on a terminal, with the
simulated machine's audit on: the terminal modes come back, the interrupt
hookup is taken down ("sim-audit: ok") and the status is 128+signal."""
import os
import signal
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e_lib"))
import lost_output  # noqa: E402
from pty_output import read_until  # noqa: E402
from workdir import board, settings, work_folder, write_file  # noqa: E402

DEMO = sys.argv[1]
failures = []


def run(machine, replies, wait_text, sig, d):
    master, slave = os.openpty()
    before = termios.tcgetattr(slave)
    err_path = os.path.join(d, "stderr")
    with open(err_path, "w") as err:
        p = subprocess.Popen([DEMO, "--sim=" + machine], stdin=slave, stdout=slave, stderr=err,
                             env=dict(os.environ, LC_ALL="C.UTF-8"), start_new_session=True,
                             preexec_fn=lambda: __import__("resource").setrlimit(
                                 __import__("resource").RLIMIT_CORE, (0, 0)))
    for reply in replies:
        os.write(master, reply.encode())
    want = wait_text.encode()
    out = read_until(master, lambda data: want in data, 20)
    if want not in out:
        p.kill()
        raise AssertionError("no %r in %r" % (wait_text, out.decode("utf-8", "replace")))
    time.sleep(0.2)
    p.send_signal(sig)
    try:
        rc = p.wait(timeout=20)
    except subprocess.TimeoutExpired:
        p.kill()
        raise AssertionError("did not end after %s" % sig.name)
    after = termios.tcgetattr(slave)
    os.close(master)
    os.close(slave)
    with open(err_path) as f:
        err_text = f.read()
    if rc != -sig:
        raise AssertionError("exit status %d, expected death by %s" % (rc, sig.name))
    if "sim-audit: ok" not in err_text:
        raise AssertionError("audit: %r" % err_text)
    if after != before:
        raise AssertionError("terminal modes changed")


with work_folder("dkr7demo-exits-") as d:
    machine = write_file(d, "m.sim", settings(clock="virtual", audit="on") + board())
    no_plug = write_file(d, "noplug.sim",
                         settings(clock="virtual", audit="on") + board(plug="off"))
    stages = [
        ("base prompt", machine, [], "Базовый адрес(HEX) : "),
        ("IRQ prompt", machine, ["300\n"], "IRQ: "),
        ("running test, IRQ 5 hooked", machine, ["300\n", "5\n"], "Выход из teste()"),
        ("running test, IRQ 0", machine, ["300\n", "0\n"], "Выход из teste()"),
        ("failure shown, key awaited", no_plug, ["300\n", "5\n"], "err="),
    ]
    signals = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT]
    for i, (name, m, replies, text) in enumerate(stages):
        for sig in (signals if i == 2 else [signals[i % 4]]):
            label = "%s at the %s" % (sig.name, name)
            try:
                run(m, replies, text, sig, d)
                print("ok  " + label)
            except AssertionError as e:
                failures.append("%s: %s" % (label, e))

failures += lost_output.check(DEMO, "dkr7demo", ["--sim"], b"300\n5\n")

for f in failures:
    print("FAIL " + f)
sys.exit(1 if failures else 0)
