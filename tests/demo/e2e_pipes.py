#!/usr/bin/env python3
"""dkr7demo driven through pipes on simulated machines with a virtual clock:
every transcript compared byte for byte, exit status, audit line and the
ports touched."""
import os
import subprocess
import sys
import tempfile

DEMO = sys.argv[1]
failures = []

HEADER = ("\n\n\n\n"
          "   ВВОДИМ ПАРАМЕТРЫ АДАПТЕРА.\n"
          + "_" * 65 + " \n"
          "Допустимые значения базового адреса: XXX0(+10h)\n"
          "Допустимые значения IRQ: 3..15 или 0, если IRQ отключено.\n")
BASE = "Базовый адрес(HEX) : "
BASE_AGAIN = "Ошибка. \n" + BASE
IRQ = "IRQ: "
IRQ_AGAIN = "Ошибка. \n" + IRQ
RUNNING = ("Выполняется демонстрационный тест Адаптера DKR7_PCI.\n"
           "ВНИМАНИЕ! К разъему \u04251 платы должна быть подключена Заглушка, выход ESC.\n")
NO_BOARD = "   Ошибка чтения Идентифик. функц. rid(), Адаптер не обнаружен, выход ESC.\n"
FOUND = ("1. Обнаружен Адаптер DKR7_PCI с кодом Идентификатора RID=40d0h.\n"
         "2. Выполнилась инсталяция Прерывания IRQ в функции dk_irq().\n")
TESTING = ("3. Непрерывно выполняется тест проверки функц. teste().\n"
           "4. По Прер. IRQ в функции dk_int проверяется регистр RINT.\n"
           " Выход из teste() по нажатию любой Клавиши.\n")
DONE = ("5. Выполнился тест-пример программы пользователя, функция teste().\n"
        "   Выход из программы по нажатию любой Клавиши.\n")


def test_error(code):
    return "   Ошибка в выполнении функции teste()  err=%d.\n" % code


def run(name, board, reply, expected_out, expected_rc=0, audit="sim-audit: ok\n",
        check_trace=None):
    # The Cyrillic letter in the warning must be the Cyrillic Х.
    assert "\u0425" in RUNNING
    with tempfile.TemporaryDirectory() as d:
        trace = os.path.join(d, "trace")
        machine = os.path.join(d, "m.sim")
        with open(machine, "w") as f:
            f.write("clock = virtual\naudit = on\ntrace = %s\n[board]\n%s" % (trace, board))
        env = dict(os.environ, LC_ALL="C.UTF-8")
        p = subprocess.run([DEMO, "--sim=" + machine], input=reply.encode(), capture_output=True,
                           timeout=60, env=env)
        out = p.stdout.decode("utf-8", "replace")
        err = p.stderr.decode("utf-8", "replace")
        lines = open(trace).read().splitlines() if os.path.exists(trace) else []
    problems = []
    if out != expected_out:
        problems.append("transcript differs:\n--- got\n%r\n--- expected\n%r" % (out, expected_out))
    if p.returncode != expected_rc:
        problems.append("exit status %d, expected %d" % (p.returncode, expected_rc))
    if err != audit:
        problems.append("stderr %r, expected %r" % (err, audit))
    if check_trace:
        why = check_trace(lines)
        if why:
            problems.append(why)
    if problems:
        failures.append(name + ": " + "\n  ".join(problems))
    else:
        print("ok  " + name)


def no_port_touched(lines):
    return "ports touched: %r" % lines[:5] if lines else None


def only_reads(lines):
    writes = [l for l in lines if l.startswith("out")]
    return "ports written: %r" % writes[:5] if writes else None


def masks_restored(lines):
    # dk_end: the reset, then the saved mask byte back.
    if lines[-2:] != ["in 0x0304 0x40D0", "out 0x0021 0xB8"]:
        return "the run does not end with reset and mask: %r" % lines[-2:]
    return None


ACCEPTED = HEADER + BASE
SOUND_RUN = RUNNING + FOUND + TESTING

run("sound board, IRQ 5, key after the replies",
    "", "300\n5\nq", ACCEPTED + IRQ + SOUND_RUN + DONE, check_trace=masks_restored)

run("bad replies get the prompt's error text and a new prompt",
    "",
    "305\nzz\n-300\n10000\n300 x\n3000000000000000000000\n300\n2\n1\n-5\n16\nabc\n5 5\n5\nq",
    ACCEPTED + BASE_AGAIN * 6 + IRQ + IRQ_AGAIN * 6 + SOUND_RUN + DONE)

run("blank lines are passed over; hexadecimal with 0x and upper case",
    "base = 0xFFF0\nirq = 15\n", "\n\n0xFFF0\n\n15\nk",
    ACCEPTED + IRQ + SOUND_RUN + DONE)

run("IRQ 0: nothing hooked, the test checks no interrupt",
    "irq = 0\n", "300\n0\nk", ACCEPTED + IRQ + SOUND_RUN + DONE,
    check_trace=lambda l: "masks touched" if any("0x0021" in x or "0x00A1" in x for x in l)
    else None)

run("IRQ 10 on the slave controller", "irq = 10\n", "300\n10\nk",
    ACCEPTED + IRQ + SOUND_RUN + DONE,
    check_trace=lambda l: None if l[-1] == "out 0x00A1 0xFF" else "slave mask not restored")

run("another board: identification error, never hooked", "rid = 0x40D1\n", "300\n5\n",
    ACCEPTED + IRQ + RUNNING + NO_BOARD, 3, check_trace=only_reads)

run("no board at that base", "", "310\n5\n", ACCEPTED + IRQ + RUNNING + NO_BOARD, 3,
    check_trace=only_reads)

run("plug off: the first cycle fails", "plug = off\n", "300\n5\n",
    ACCEPTED + IRQ + SOUND_RUN + test_error(42), 1)

run("plug off, IRQ 0", "plug = off\nirq = 0\n", "300\n0\n",
    ACCEPTED + IRQ + SOUND_RUN + test_error(32), 1)

run("stuck K input", "stuck_k = 0x8000\n", "300\n5\n",
    ACCEPTED + IRQ + SOUND_RUN + test_error(11), 1)

run("stuck T input", "stuck_t = 0x4000\n", "300\n5\n",
    ACCEPTED + IRQ + SOUND_RUN + test_error(21), 1)

run("interrupt with the mask at 0", "faults = spurious-irq\n", "300\n5\n",
    ACCEPTED + IRQ + SOUND_RUN + test_error(33), 1)

run("no interrupt request", "faults = no-irq\n", "300\n5\n",
    ACCEPTED + IRQ + SOUND_RUN + test_error(42), 1)

run("end of input at the base prompt touches no port", "", "", ACCEPTED + "\n", 1,
    check_trace=no_port_touched)

run("end of input after bad replies at the IRQ prompt", "", "300\nxx\n-1",
    ACCEPTED + IRQ + IRQ_AGAIN * 2 + "\n", 1, check_trace=no_port_touched)

run("end of input at the last key: the program still ends", "plug = off\n", "300\n5",
    ACCEPTED + IRQ + SOUND_RUN + test_error(42), 1)


def cli(name, args, rc, out_has="", err_has=""):
    p = subprocess.run([DEMO] + args, stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    out, err = p.stdout.decode(), p.stderr.decode()
    problems = []
    if p.returncode != rc:
        problems.append("exit status %d, expected %d" % (p.returncode, rc))
    if out_has not in out:
        problems.append("stdout %r lacks %r" % (out, out_has))
    if err_has not in err:
        problems.append("stderr %r lacks %r" % (err, err_has))
    if problems:
        failures.append(name + ": " + "; ".join(problems))
    else:
        print("ok  " + name)


cli("--help", ["--help"], 0, out_has="--sim=FILE")
cli("--version", ["--version"], 0, out_has="dkr7demo")
cli("unknown option", ["--simulate"], 2, err_has="unknown option '--simulate'")
cli("two machines", ["--sim", "--hw"], 2, err_has="more than one machine")
cli("--help names the real-hardware settings", ["--help"], 0,
    out_has="--irq-source=auto|lint1|lint2|uio|none")
cli("--help names --hw=DIR", ["--help"], 0, out_has="--hw=DIR")
cli("a wrong interrupt source", ["--irq-source=lint3"], 2,
    err_has="--irq-source must be auto, lint1, lint2, uio or none, not 'lint3'")
cli("an interrupt source twice", ["--irq-source=lint1", "--irq-source=auto"], 2,
    err_has="--irq-source given more than once")
cli("--hw=DIR that is no directory", ["--hw=/nonexistent/dkr7"], 2,
    err_has="--hw=/nonexistent/dkr7: no such directory")
cli("--hw= without a directory", ["--hw="], 2, err_has="--hw= needs a directory")
cli("--hw=DIR and --sim", ["--hw=/tmp", "--sim"], 2, err_has="more than one machine")
with tempfile.TemporaryDirectory() as d:
    bad = os.path.join(d, "bad.sim")
    with open(bad, "w") as f:
        f.write("clock = virtual\n[board]\nbase = 0x300\nirq = 16x\n")
    cli("wrong machine file", ["--sim=" + bad], 2, err_has=bad + ":4: bad number '16x' for irq")
    cli("missing machine file", ["--sim=" + d + "/none"], 2,
        err_has=d + "/none: cannot open the file: No such file or directory")
    # Nothing endless, huge or blocking is taken for a machine.
    cli("a directory as machine file", ["--sim=" + d], 2, err_has=d + ": not a regular file")
    cli("an endless machine file", ["--sim=/dev/zero"], 2,
        err_has="/dev/zero: not a regular file")
    fifo = os.path.join(d, "fifo")
    os.mkfifo(fifo)
    cli("a FIFO without a writer", ["--sim=" + fifo], 2, err_has=fifo + ": not a regular file")
    huge = os.path.join(d, "huge.sim")
    with open(huge, "w") as f:
        f.write("#" * (2 << 20))
    cli("a huge machine file", ["--sim=" + huge], 2, err_has=huge + ": file too large")
    untraceable = os.path.join(d, "trace.sim")
    with open(untraceable, "w") as f:
        f.write("clock = virtual\ntrace = %s/no/such/dir/t.log\n" % d)
    cli("a trace file that cannot be opened", ["--sim=" + untraceable], 2,
        err_has=untraceable + ":2: %s/no/such/dir/t.log: cannot open the trace file: "
        "No such file or directory" % d)

# Endless input without line ends is the end of input, not a reply that
# grows for ever.
with open("/dev/zero", "rb") as zero:
    p = subprocess.run([DEMO, "--sim"], stdin=zero, capture_output=True, timeout=60)
if p.returncode != 1 or "Ошибка".encode() in p.stdout:
    failures.append("input from /dev/zero: status %d, output %r" % (p.returncode, p.stdout[-200:]))
else:
    print("ok  input from /dev/zero ends as the end of input")

if failures:
    print("\n".join("FAIL " + f for f in failures))
    sys.exit(1)
