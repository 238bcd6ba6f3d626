#!/usr/bin/env python3
"""pciscan on the real-hardware side: this machine's bus, and a PCI dump given
through DKR7_PCI_DUMP (the dump is all the program sees; no device is touched)."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e_lib"))
from checks import check, finish  # noqa: E402

PCISCAN = sys.argv[1]
NONE = "Платы PCI производства OLVEX не найдены\n"
HEAD = ("Обнаружены платы PCI производства OLVEX :\n"
        "базовые адреса   IRQ   сер.N    deviceID    тип\n")


def dump_device(loc, cfg):
    out = loc + " Bridge: fake\n"
    for i in range(0, len(cfg), 16):
        out += "%02x: %s\n" % (i, " ".join("%02x" % b for b in cfg[i:i + 16]))
    return out + "\n"


def board_config(base, irq, subsystem, vpd_data):
    c = bytearray(256)
    c[0:4] = bytes([0xB5, 0x10, 0x30, 0x90])
    c[0x18:0x1C] = (base | 1).to_bytes(4, "little")
    c[0x2C:0x30] = subsystem.to_bytes(4, "little")
    c[0x3C] = irq
    c[0x4E:0x50] = (0x8000).to_bytes(2, "little")  # a finished read
    c[0x50:0x54] = vpd_data
    return c


def run(args, env_extra=None):
    env = dict(os.environ, LC_ALL="C.UTF-8")
    env.pop("DKR7_PCI_DUMP", None)
    env.update(env_extra or {})
    return subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, env=env,
                          timeout=60)


def main():
    # This machine's own bus: lspci tells whether any board of the maker sits in it.
    if not shutil.which("lspci"):
        print("lspci is not installed (pciutils); this machine's bus is not checked")
        sys.exit(1)
    lspci = subprocess.run(["lspci", "-n", "-d", "10b5:9030", "-v"], capture_output=True,
                           text=True)
    has_board = "4a2d:" in lspci.stdout
    # A container may show no PCI device at all: then no PCI BIOS answers.
    has_bus = bool(subprocess.run(["lspci", "-n"], capture_output=True, text=True).stdout)
    for args in ([PCISCAN, "--hw"], [PCISCAN]):
        p = run(args)
        name = " ".join(os.path.basename(a) for a in args) + " on this machine"
        if has_board:
            check(name, p.returncode == 0 and p.stdout.decode().startswith(HEAD), repr(p))
        elif has_bus:
            check(name, p.returncode == 0 and p.stdout == NONE.encode(), repr(p))
        else:
            check(name, p.returncode == 1 and p.stdout == "Не найден PCI BIOS\n".encode(),
                  repr(p))

    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "bus.txt")
        host = bytearray(64)
        host[0:4] = bytes([0x86, 0x80, 0x57, 0x0D])
        with open(path, "w") as f:
            f.write(dump_device("00:0e.0", board_config(0xD100, 10, 0x02024A2D, b"ABCD")))
            f.write(dump_device("00:00.0", host))
            f.write(dump_device("00:0d.0", board_config(0xD000, 11, 0x01014A2D, b"ABCD")))
        p = run([PCISCAN, "--hw"], {"DKR7_PCI_DUMP": path})
        row = "      %3Xh      %3d   %s     %04lXh    %s\n"
        want = (HEAD + row % (0xD000, 11, "CDABC", 0x0101, "BCDABCDA")
                + row % (0xD100, 10, "CDABC", 0x0202, "BCDABCDA") + "\n\n")
        err = p.stderr.decode()
        check("dump listing", p.returncode == 0 and p.stdout == want.encode(),
              "%r\n want %r" % (p.stdout, want.encode()))
        check("dump announced", "read from the dump file " + path in err, err)
        check("dump write refused, said once", err.count("failed") == 1, err)

        # The same boards as JSON, located as `lspci -D` names them.
        p = run([PCISCAN, "--hw", "--json"], {"DKR7_PCI_DUMP": path})
        try:
            got = json.loads(p.stdout)
        except ValueError:
            got = None
        ids = {"vendor": 0x10B5, "vendor_hex": "10B5"}
        boards = [{"bdf": "0000:00:0d.0", "base": 0xD000, "base_hex": "D000", "irq": 11,
                   "serial": "CDABC", "type": "BCDABCDA", "subsystem_device": 0x0101,
                   "subsystem_device_hex": "0101", **ids, "subsystem": 0x01014A2D,
                   "subsystem_hex": "01014A2D", "notes": []},
                  {"bdf": "0000:00:0e.0", "base": 0xD100, "base_hex": "D100", "irq": 10,
                   "serial": "CDABC", "type": "BCDABCDA", "subsystem_device": 0x0202,
                   "subsystem_device_hex": "0202", **ids, "subsystem": 0x02024A2D,
                   "subsystem_hex": "02024A2D", "notes": []}]
        check("dump listing as JSON", p.returncode == 0 and got is not None
              and got["boards"] == boards and got["error"] is None, "%r" % (p,))

        p = run([PCISCAN], {"DKR7_PCI_DUMP": os.path.join(tmp, "missing.txt")})
        err = p.stderr.decode()
        check("missing dump", p.returncode == 1 and p.stdout == "Не найден PCI BIOS\n".encode()
              and "not an existing regular file" in err, repr(p))

        # A dump and a tree for the same bus: refused, not guessed.
        p = run([PCISCAN, "--hw=" + tmp], {"DKR7_PCI_DUMP": path})
        check("--hw=DIR with a dump refused", p.returncode == 2 and not p.stdout
              and b"DKR7_PCI_DUMP" in p.stderr, repr(p))

        # A simulated machine ignores the variable.
        p = run([PCISCAN, "--sim"], {"DKR7_PCI_DUMP": path})
        check("simulated machine ignores the dump", p.returncode == 0 and not p.stderr
              and b"00001" in p.stdout, repr(p))
    finish()


main()
