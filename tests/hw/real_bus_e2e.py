#!/usr/bin/env python3
"""The three programs on this machine's real bus, which holds no board of the
maker: each ends honestly (its own message, exit status 0) and touches
nothing (no port or bridge file of any device opened, no configuration
space opened for writing, no ioperm/iopl), as strace sees it.

    real_bus_e2e.py PCISCAN DKR7DEMO DKR7TEST HELP_TXT
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e_lib"))
from tmuxdrive import Tmux  # noqa: E402

PCISCAN, DEMO, DKR7TEST, HELP = (os.path.abspath(a) for a in sys.argv[1:5])
ENV = dict(os.environ, LC_ALL="C.UTF-8")
ENV.pop("DKR7_PCI_DUMP", None)
failures = []


def check(name, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else ": " + detail))
    if not ok:
        failures.append(name)


def touched(trace_file):
    """The calls that would reach a device, from an strace log."""
    bad = []
    with open(trace_file) as f:
        for line in f:
            if re.search(r"/sys/bus/pci/devices/[^\"]*/resource\d", line):
                bad.append(line.strip())
            elif re.search(r"/sys/bus/pci/devices/[^\"]*/config\", O_(RDWR|WRONLY)", line) \
                    and "= -1" not in line:
                bad.append(line.strip())
            elif re.match(r"\d+\s+(ioperm|iopl)\(", line) or line.startswith(("ioperm", "iopl")):
                bad.append(line.strip())
            elif "/dev/port" in line or "/dev/mem" in line:
                bad.append(line.strip())
    return bad


def strace(trace_file, args):
    return ["strace", "-f", "-qq", "-o", trace_file,
            "-e", "trace=open,openat,ioperm,iopl"] + args


def main():
    if not shutil.which("strace"):
        print("SKIP: strace is not installed")
        sys.exit(77)
    lspci = subprocess.run(["lspci", "-n", "-d", "10b5:9030", "-v"], capture_output=True,
                           text=True).stdout
    if "4a2d:" in lspci:
        print("SKIP: this machine holds a board of the maker")
        sys.exit(77)
    has_bus = bool(os.listdir("/sys/bus/pci/devices")) if os.path.isdir(
        "/sys/bus/pci/devices") else False
    none_scan = ("Платы PCI производства OLVEX не найдены\n" if has_bus
                 else "Не найден PCI BIOS\n")
    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "trace")
        for args in ([PCISCAN], [PCISCAN, "--hw"]):
            p = subprocess.run(strace(log, args), input=b"", capture_output=True, env=ENV,
                               timeout=60)
            name = " ".join(os.path.basename(a) for a in args)
            # No PCI BIOS is no success (status 1); no board found is a listing.
            check(name + ": honest end", p.returncode == (0 if has_bus else 1)
                  and p.stdout.decode() == none_scan, repr(p))
            bad = touched(log)
            check(name + ": touches nothing", not bad, "\n".join(bad[:5]))
            with open(log) as f:
                seen = f.read()
            # The log is worth something only if it saw the bus being read.
            check(name + ": the trace saw the bus read", not has_bus or "/sys/bus/pci" in seen)

        for args in ([DEMO], [DEMO, "--hw", "--irq-source=lint1"]):
            p = subprocess.run(strace(log, args), input=b"300\n5\n", capture_output=True,
                               env=ENV, timeout=60)
            out = p.stdout.decode()
            name = " ".join(os.path.basename(a) for a in args)
            # No board answered at the address: status 3.
            check(name + ": honest end", p.returncode == 3 and
                  "Адаптер не обнаружен" in out and "1. Обнаружен" not in out, repr(p))
            bad = touched(log)
            check(name + ": touches nothing", not bad, "\n".join(bad[:5]))

        shutil.copy(HELP, os.path.join(tmp, "help.txt"))
        with Tmux(strace(log, [DKR7TEST]), cwd=tmp) as t:
            s = t.wait_for("Ошибка", timeout=20)
            want = "Не найдена плата DKR7-PCI" if has_bus else "Не найден PCI BIOS"
            check("dkr7test: says what it found", want in s, s)
            status = t.wait_exit(timeout=20)
            check("dkr7test: ends by itself with status 3 (nothing to test)", status == 3,
                  str(status))
        bad = touched(log)
        check("dkr7test: touches nothing", not bad, "\n".join(bad[:5]))
    sys.exit(1 if failures else 0)


main()
