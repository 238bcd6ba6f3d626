#!/usr/bin/env python3
"""pciscan --json end to end on simulated machines: parsed with a JSON parser,
every member of the same shape on every machine (no board, one, six, a
hanging EEPROM, no PCI BIOS), and compared field by field with the table
listing of the same machine."""
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e_lib"))
from workdir import board  # noqa: E402

PCISCAN = sys.argv[1]
ENV = dict(os.environ, LC_ALL="C.UTF-8")
ROW = re.compile(r"^      +([0-9A-F]+)h +(\d+)   (.{0,5})     ([0-9A-F]{4})h    (.*)$")


SIX = "".join(board(base="0x%X" % (0x300 + 0x20 * i), irq=3 + i, serial="0000%d" % i,
                    subsystem="0x0%d014A2D" % (i % 3 + 1), type="ТИП-%d" % i)
              for i in range(6))

# name, machine, keys on standard input, boards expected
CASES = [
    ("no board", "", "", 0),
    ("one board, built in", None, "", 1),
    ("six boards", SIX, "", 6),
    ("foreign device and foreign subsystem vendor",
     board(vendor="0x8086", base="0x200") + board(base="0x300", serial="11111")
     + board(base="0x310", subsystem="0x01011234") + board(base="0x320", irq=0), "", 2),
    ("hanging EEPROM, keys", board(faults="vpd-hang"), "xxxxx", 1),
    ("hanging EEPROM, end of input", board(faults="vpd-hang"), "", 1),
    ("hanging EEPROM of the second board only",
     board(base="0x300", serial="11111") + board(base="0x320", faults="vpd-hang"), "", 2),
    ("texts that need escaping", board(serial='"\\a/b', type="Тип\"\\"), "", 1),
    ("no interrupt line", board(irq=255), "", 1),
]


BOARD_MEMBERS = {
    "bdf": str, "base": int, "base_hex": str, "irq": (int, type(None)),
    "serial": (str, type(None)), "type": (str, type(None)), "subsystem_device": int,
    "subsystem_device_hex": str, "vendor": int, "vendor_hex": str, "subsystem": int,
    "subsystem_hex": str, "notes": list,
}


def shape_faults(obj, status):
    """What is wrong with the shape of one answer (the same for every machine)."""
    faults = []
    if not isinstance(obj, dict):
        return ["not one object: %r" % (obj,)]
    if set(obj) != {"format", "program", "version", "boards", "error"}:
        faults.append("members %r" % sorted(obj))
        return faults
    if obj["format"] != 1 or obj["program"] != "pciscan" or not isinstance(obj["version"], str):
        faults.append("format/program/version %r" % obj)
    if not isinstance(obj["boards"], list):
        faults.append("boards %r" % obj["boards"])
        return faults
    e = obj["error"]
    if e is not None and (not isinstance(e, dict) or set(e) != {"code", "message"}
                          or not all(isinstance(v, str) for v in e.values())):
        faults.append("error %r" % e)
    if (e is None) != (status == 0):
        faults.append("error %r with status %d" % (e, status))
    for b in obj["boards"]:
        if set(b) != set(BOARD_MEMBERS):
            faults.append("board members %r" % sorted(b))
            continue
        for k, t in BOARD_MEMBERS.items():
            if not isinstance(b[k], t) or isinstance(b[k], bool):
                faults.append("board %s %r" % (k, b[k]))
        for k, digits in (("base", 4), ("subsystem_device", 4), ("vendor", 4),
                          ("subsystem", 8)):
            if b[k + "_hex"] != "%0*X" % (digits, b[k]):
                faults.append("%s_hex %r for %r" % (k, b[k + "_hex"], b[k]))
        if not all(isinstance(n, str) for n in b["notes"]):
            faults.append("notes %r" % b["notes"])
    return faults


def run(args, keys):
    p = subprocess.run([PCISCAN] + args, input=keys.encode(), capture_output=True, env=ENV,
                       timeout=60)
    return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8")


def table_rows(text):
    rows = []
    for line in text.split("\n")[2:]:
        m = ROW.match(line)
        if m:
            rows.append(dict(base=int(m.group(1), 16), irq=int(m.group(2)), serial=m.group(3),
                             device=int(m.group(4), 16), type=m.group(5)))
    return rows


def check(name, machine_args, keys, want_boards, failures):
    def fail(msg):
        failures.append("%s: %s" % (name, msg))

    status, out, err = run(machine_args + ["--json"], keys)
    tstatus, table, _ = run(machine_args, keys)
    if status != 0 or tstatus != 0:
        return fail("status %d / %d, stderr %r" % (status, tstatus, err))
    try:
        obj = json.loads(out)
    except ValueError as e:
        return fail("not JSON (%s): %r" % (e, out))
    for f in shape_faults(obj, status):
        fail(f)
    boards = obj.get("boards") if isinstance(obj, dict) else None
    if not isinstance(boards, list) or len(boards) != want_boards:
        return fail("want %d boards, got %r" % (want_boards, boards))
    rows = table_rows(table)
    if len(rows) != len(boards):
        return fail("table has %d rows, JSON %d" % (len(rows), len(boards)))
    for i, (b, r) in enumerate(zip(boards, rows)):
        if not re.match(r"^[0-9a-f]{4}:[0-9a-f]{2}:[0-9a-f]{2}\.[0-7]$", b["bdf"]):
            fail("board %d bdf %r" % (i, b["bdf"]))
        if b["base"] != r["base"] or b["subsystem_device"] != r["device"]:
            fail("board %d base/device %r vs %r" % (i, b, r))
        if b["irq"] != (None if r["irq"] in (0, 255) else r["irq"]):
            fail("board %d irq %r vs %r" % (i, b["irq"], r["irq"]))
        if b["vendor"] != 0x10B5 or b["subsystem"] != (r["device"] << 16 | 0x4A2D):
            fail("board %d ids %r" % (i, b))
        for k in ("serial", "type"):
            if b[k] is None:
                # Not read: the table shows what the data register held, and
                # the reason is given.
                if not any(k.replace("serial", "serial number") in n for n in b["notes"]):
                    fail("board %d: %s null without a note: %r" % (i, k, b["notes"]))
            elif b[k] != r[k]:
                fail("board %d %s %r vs %r" % (i, k, b[k], r[k]))
    return boards


def main():
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        results = {}
        for i, (name, machine, keys, n) in enumerate(CASES):
            args = ["--sim"]
            if machine is not None:
                path = os.path.join(tmp, "m%d.txt" % i)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(machine)
                args = ["--sim=" + path]
            results[name] = check(name, args, keys, n, failures)
        # Specific values the table comparison cannot show.
        one = results["one board, built in"]
        if one and one[0]["serial"] != "00001" or one and one[0]["type"] != "DKR7-PCI":
            failures.append("built-in board: %r" % one)
        esc = results["texts that need escaping"]
        if esc and (esc[0]["serial"] != '"\\a/b' or esc[0]["type"] != 'Тип"\\   '):
            failures.append("escaping: %r" % esc)
        for name in ("hanging EEPROM, keys", "hanging EEPROM, end of input"):
            b = results[name]
            if b and (b[0]["serial"] is not None or b[0]["type"] is not None):
                failures.append("%s: %r" % (name, b))
        b = results["hanging EEPROM of the second board only"]
        if b and (b[0]["serial"] != "11111" or b[1]["serial"] is not None or b[0]["notes"]):
            failures.append("second board hanging: %r" % b)
        six = results["six boards"]
        if six and [x["bdf"] for x in six] != sorted(x["bdf"] for x in six):
            failures.append("six boards out of order: %r" % six)
        if results["no board"] is not None and results["no board"] != []:
            failures.append("no board: %r" % results["no board"])

        # No PCI BIOS: the same object, no boards, the error, status 1 (the
        # listing says it too).
        path = os.path.join(tmp, "nobios.txt")
        with open(path, "w") as f:
            f.write("pcibios = off\n" + board())
        status, out, _ = run(["--sim=" + path, "--json"], "")
        try:
            obj = json.loads(out)
        except ValueError:
            obj = None
        failures += ["no PCI BIOS: " + f for f in shape_faults(obj, status)]
        if status != 1 or not obj or obj.get("boards") != [] or obj.get("error") != {
                "code": "no-pci-bios", "message": "no PCI BIOS"}:
            failures.append("no PCI BIOS: status %d, %r" % (status, out))
        if run(["--sim=" + path], "")[0] != 1:
            failures.append("no PCI BIOS: the listing's status is not 1")

        status, out, _ = run(["--help"], "")
        if status != 0 or "--json" not in out:
            failures.append("--help does not show --json: %r" % out)

    for f in failures:
        print("FAIL " + f)
    print("%d cases, %d failures" % (len(CASES) + 2, len(failures)))
    sys.exit(1 if failures else 0)


main()
