#!/usr/bin/env python3
"""pciscan in a pseudo-terminal: an EEPROM that never completes holds each
read until a key is pressed, a line on standard error saying what is
awaited and the wait costing no processor time; the keys are taken, the row
is printed and the terminal is left as it was.  The board's texts never
reach the terminal as control bytes."""
import os
import pty
import sys
import tempfile
import termios

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e_lib"))
from checks import check, finish  # noqa: E402
from procinfo import cpu_over  # noqa: E402
from pty_output import read_until  # noqa: E402

PCISCAN = sys.argv[1]
HEAD = ("Обнаружены платы PCI производства OLVEX :\n"
        "базовые адреса   IRQ   сер.N    deviceID    тип\n")
WAITING = ("pci: the serial EEPROM of the board at 0000:00:00.0 does not answer the read "
           "of its address 0x%02X: waiting for it; a key goes on without it\r\n")


class Terminal:
    def __init__(self, args):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.environ["LC_ALL"] = "C.UTF-8"
            os.execv(PCISCAN, [PCISCAN] + args)
        self.out = b""

    def lflag(self):
        # The master shows the terminal modes the program set on its side.
        return termios.tcgetattr(self.fd)[3]

    def read_until(self, cond, timeout=30.0):
        def done(data):
            self.out = data
            return cond()

        read_until(self.fd, done, timeout, self.out)
        return cond()

    def finish(self):
        self.read_until(lambda: False, timeout=5)
        restored = self.lflag() & termios.ECHO and self.lflag() & termios.ICANON
        pid, status = os.waitpid(self.pid, os.WNOHANG)
        if pid == 0:
            os.kill(self.pid, 9)  # it waits still: the test has failed
            _, status = os.waitpid(self.pid, 0)
        return self.out.replace(b"\r\n", b"\n"), status, restored


def main():
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "hang.txt")
        with open(path, "w") as f:
            f.write("[board]\nfaults = vpd-hang\nserial = 12345\n")
        t = Terminal(["--sim=" + path])
        reads = (0xCC, 0xD0, 0x90, 0x94, 0x98)
        said = []
        for i, address in enumerate(reads):
            line = (WAITING % address).encode()
            if not t.read_until(lambda: line in t.out):
                check("read %d: the wait says what it waits for" % (i + 1), False, repr(t.out))
                break
            said.append(address)
            if i == 0:
                used = cpu_over(t.pid, 1.0)
                check("a second of waiting costs little CPU (%.2f s)" % used, used < 0.3)
            check("raw mode while waiting", not t.lflag() & termios.ECHO)
            os.write(t.fd, b"k")  # one key ends this read
        check("every read said what it waited for", said == list(reads), repr(said))
        got, status, restored = t.finish()
        want = (HEAD + "      %3Xh      %3d   %s     %04lXh    %s\n" % (0x300, 5, "", 0x0101, "")
                + "\n\n").encode()
        listing = b"".join(l for l in got.splitlines(True) if not l.startswith(b"pci: "))
        check("listing", listing == want, "want %r\n  got  %r" % (want, listing))
        check("exit status 0", status == 0, str(status))
        check("terminal restored", bool(restored))
        check("keys not echoed", b"k" not in listing)

        # Control bytes in the board's texts: none reaches the terminal.
        path = os.path.join(tmp, "ctl.txt")
        with open(path, "wb") as f:
            f.write("[board]\nserial = A\x1b\r\x08Б\ntype = \x0cЖ\x1b[2JY\n".encode())
        t = Terminal(["--sim=" + path])
        got, status, _ = t.finish()
        rows = got.split(b"\n")[2:3]
        check("control bytes: none on the terminal",
              status == 0 and rows and not any(c in rows[0] for c in b"\x1b\r\x08\x0c"),
              repr(got))
        check("control bytes: shown as the placeholder",
              rows and "A???Б".encode() in rows[0] and "?Ж?[2JY".encode() in rows[0], repr(rows))
    finish()


main()
