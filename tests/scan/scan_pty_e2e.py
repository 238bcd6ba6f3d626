#!/usr/bin/env python3
"""pciscan in a pseudo-terminal: an EEPROM that never completes holds each
read until a key is pressed; the keys are taken, the row is printed and the
terminal is left as it was."""
import os
import pty
import select
import sys
import tempfile
import termios
import time

PCISCAN = sys.argv[1]
HEAD = ("Обнаружены платы PCI производства OLVEX :\n"
        "базовые адреса   IRQ   сер.N    deviceID    тип\n")


def wait_for(cond, timeout=30.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if cond():
            return True
        time.sleep(0.01)
    return False


def main():
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "hang.txt")
        with open(path, "w") as f:
            f.write("[board]\nfaults = vpd-hang\nserial = 12345\n")
        pid, fd = pty.fork()
        if pid == 0:
            os.environ["LC_ALL"] = "C.UTF-8"
            os.execv(PCISCAN, [PCISCAN, "--sim=" + path])
        # The master shows the terminal modes the program set on its side.
        lflag = lambda: termios.tcgetattr(fd)[3]
        ok = wait_for(lambda: not lflag() & termios.ECHO)
        if not ok:
            print("FAIL: pciscan never switched the terminal to raw mode")
            sys.exit(1)
        os.write(fd, b"kkkkk")  # one key for each of the five EEPROM reads
        out = b""
        end = time.monotonic() + 60
        while time.monotonic() < end:
            r, _, _ = select.select([fd], [], [], 0.5)
            if not r:
                continue
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
        restored = lflag() & termios.ECHO and lflag() & termios.ICANON
        _, status = os.waitpid(pid, 0)
        want = (HEAD + "      %3Xh      %3d   %s     %04lXh    %s\n" % (0x300, 5, "", 0x0101, "")
                + "\n\n").encode()
        got = out.replace(b"\r\n", b"\n")
        failures = 0
        for name, good in (("listing", got == want), ("exit status 0", status == 0),
                           ("terminal restored", bool(restored)),
                           ("keys not echoed", b"k" not in got)):
            print(("ok   " if good else "FAIL ") + name)
            failures += not good
        if got != want:
            print("  want %r\n  got  %r" % (want, got))
        sys.exit(1 if failures else 0)


main()
