#!/usr/bin/env python3
"""pciscan end to end on simulated machines: the listing compared byte for byte."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e_lib"))
from workdir import board  # noqa: E402

PCISCAN = sys.argv[1]

HEAD = ("Обнаружены платы PCI производства OLVEX :\n"
        "базовые адреса   IRQ   сер.N    deviceID    тип\n")
TAIL = "\n\n"


def row(base, irq, sn, dev, tp):
    return "      %3Xh      %3d   %s     %04lXh    %s\n" % (base, irq, sn, dev, tp)


CASES = [
    ("one board, built in", None, "",
     HEAD + row(0x300, 5, "00001", 0x0101, "DKR7-PCI") + TAIL),
    ("two boards of different models",
     board(base="0x300", irq=5, serial="12345")
     + board(base="0xE000", irq=11, serial="А0007", subsystem="0x02024A2D", type="ДКР8"),
     "",
     HEAD + row(0x300, 5, "12345", 0x0101, "DKR7-PCI")
     + row(0xE000, 11, "А0007", 0x0202, "ДКР8    ") + TAIL),
    # No PCI BIOS is no success: status 1.
    ("no PCI BIOS", "pcibios = off\n" + board(), "", "Не найден PCI BIOS\n", 1),
    ("no board of the maker", board(subsystem="0x01011234") + board(vendor="0x8086", base="0x310"), "",
     "Платы PCI производства OLVEX не найдены\n"),
    ("empty bus", "", "", "Платы PCI производства OLVEX не найдены\n"),
    ("foreign subsystem vendor not listed",
     board(base="0x300", serial="11111") + board(base="0x310", subsystem="0x01011234")
     + board(base="0x320", serial="33333", irq=0),
     "",
     HEAD + row(0x300, 5, "11111", 0x0101, "DKR7-PCI") + row(0x320, 0, "33333", 0x0101,
                                                            "DKR7-PCI") + TAIL),
    ("I/O base 0 ends the list",
     board(base="0x300", serial="11111") + board(base="0", serial="22222")
     + board(base="0x320", serial="33333"),
     "",
     HEAD + row(0x300, 5, "11111", 0x0101, "DKR7-PCI") + TAIL),
    ("first board without I/O base", board(base="0"), "",
     "Платы PCI производства OLVEX не найдены\n"),
    ("IRQ 255, small base", board(base="0x28", irq=255), "",
     HEAD + row(0x28, 255, "00001", 0x0101, "DKR7-PCI") + TAIL),
    # Every EEPROM read waits for a key; five keys end the five waits and the
    # row shows what the data register held.
    ("hanging EEPROM, keys", board(faults="vpd-hang"), "xxxxx",
     HEAD + row(0x300, 5, "", 0x0101, "") + TAIL),
    # No key can come once input has ended: the waits end as if one had.
    ("hanging EEPROM, end of input", board(faults="vpd-hang"), "",
     HEAD + row(0x300, 5, "", 0x0101, "") + TAIL),
    # The board's texts never act on the terminal: ESC, CR, BS and FF show
    # as the placeholder, printable CP866 and ASCII stay.
    ("control bytes in the serial and type",
     board(serial="A\x1b\r\x08Б", type="\x0cЖ\x1b[31mY"), "",
     HEAD + row(0x300, 5, "A???Б", 0x0101, "?Ж?[31mY") + TAIL),
]


def main():
    failures = 0
    env = dict(os.environ, LC_ALL="C.UTF-8")
    with tempfile.TemporaryDirectory() as tmp:
        for i, (name, machine, keys, expected, *status) in enumerate(CASES):
            want_status = status[0] if status else 0
            args = [PCISCAN, "--sim"]
            if machine is not None:
                path = os.path.join(tmp, "m%d.txt" % i)
                with open(path, "w", encoding="utf-8", newline="") as f:
                    f.write(machine)
                args = [PCISCAN, "--sim=" + path]
            try:
                p = subprocess.run(args, input=keys.encode(), capture_output=True, env=env,
                                   timeout=60)
            except subprocess.TimeoutExpired:
                print("FAIL %s: no end within 60 s" % name)
                failures += 1
                continue
            want = expected.encode("utf-8")
            if p.returncode != want_status or p.stdout != want or p.stderr:
                failures += 1
                print("FAIL %s: status %d\n  want %r\n  got  %r\n  stderr %r"
                      % (name, p.returncode, want, p.stdout, p.stderr))
            else:
                print("ok   %s" % name)
    sys.exit(1 if failures else 0)


main()
