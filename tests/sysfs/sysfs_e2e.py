#!/usr/bin/env python3
"""The real-hardware path end to end against the board model: dkr7-sysfs
serves a machine description as a /sys/bus/pci-like tree, and pciscan and
dkr7demo with --hw=DIR must print what they print with --sim=FILE for the
same file, faults included.  After every run the bridge's INTCSR holds its
start value again and the PCI interrupt enable (bit 6) was never set.

    sysfs_e2e.py DKR7_SYSFS PCISCAN DKR7DEMO
"""
import json
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e_lib"))
from checks import check, finish  # noqa: E402
from sysfs_mount import SKIP, SysfsMount, sysfs_skip_reason  # noqa: E402
from workdir import board  # noqa: E402

TOOL, PCISCAN, DEMO = sys.argv[1:4]
ENV = dict(os.environ, LC_ALL="C.UTF-8")
ENV.pop("DKR7_PCI_DUMP", None)
WRITABLE = 0x03DB  # INTCSR bits that hold what is written
STATUS = 0x0024


def run(args, keys, user=None, timeout=60):
    if user:
        args = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups"] + args
    return subprocess.run(args, input=keys.encode(), capture_output=True, env=ENV,
                          timeout=timeout)


def compare(name, program, machine, keys, hw_args=(), sim_machine=None, boards_armed=()):
    """Runs `program` with --sim=FILE (virtual clock) and --hw=DIR on the same
    machine; the transcripts must agree.  `sim_machine` replaces the machine of
    the simulated run (a fault that acts like what the hw run is set up for)."""
    sim_text = "clock = virtual\n" + (sim_machine if sim_machine is not None else machine)
    with SysfsMount(TOOL, "trace = @TRACE@\n" + machine) as m:
        sim_file = os.path.join(m.dir, "sim.txt")
        with open(sim_file, "w", encoding="utf-8") as f:
            f.write(sim_text)
        want = run([program, "--sim=" + sim_file], keys)
        served = 0 if "pcibios = off" in machine else machine.count("[board]")
        # A board without BAR1 shows INTCSR to nobody (resource0 is mmap only).
        nboards = sum(1 for i in range(served) if m.has_io_registers(i))
        starts = [m.intcsr(i) for i in range(nboards)]
        got = run([program, "--hw=" + m.root] + list(hw_args), keys)
        ok = got.returncode == want.returncode and got.stdout == want.stdout
        check(name + ": same transcript", ok,
              "\n--- hw (%d)\n%s\n--- sim (%d)\n%s\n--- hw stderr\n%s" % (
                  got.returncode, got.stdout.decode(errors="replace"), want.returncode,
                  want.stdout.decode(errors="replace"), got.stderr.decode(errors="replace")))
        lines = m.trace_lines()
        writes = [int(l.split()[1], 16) for l in lines if l.startswith("intcsr ")]
        after = [m.intcsr(i) for i in range(len(starts))]
        back = all((a & ~STATUS) == (s & ~STATUS) for a, s in zip(after, starts))
        check(name + ": INTCSR back at its start value", back,
              "start %s, after %s" % ([hex(s) for s in starts], [hex(a) for a in after]))
        during = writes[:-len(boards_armed)] if boards_armed else writes
        if nboards == served:
            check(name + ": bit 6 never set while running", all(not (w & 0x40) for w in during)
                  and "inta 1" not in lines, "writes %s" % [hex(w) for w in writes])
        else:
            # No INTCSR within reach (resource0 is mmap only, and FUSE maps
            # nothing): the PCI enable the EEPROM set stays on, so the
            # program never sets the board's interrupt mask, says so, and
            # INTA# is never asserted.
            masks = [int(l.split()[2], 16) for l in lines
                     if l.startswith("out ") and int(l.split()[1], 16) % 8 == 6]
            err = got.stderr.decode(errors="replace")
            check(name + ": the mask never set, INTA# never asserted",
                  "inta 1" not in lines and not any(masks)
                  and "never sets the board's interrupt mask" in err,
                  "masks %s, inta %s\n%s" % ([hex(v) for v in masks], "inta 1" in lines, err))
        if boards_armed:
            check(name + ": the bridge was armed and restored", len(writes) >= 2 and
                  all((writes[-1 - k] & WRITABLE) == (starts[i] & WRITABLE)
                      for k, i in enumerate(reversed(boards_armed))),
                  "writes %s" % [hex(w) for w in writes])
        return got


def main():
    reason = sysfs_skip_reason(TOOL)
    if reason:
        print("SKIP: " + reason)
        sys.exit(SKIP)

    # --- pciscan: byte for byte ---------------------------------------------------
    one = board()
    three = (board(base="0x300", irq=5, serial="11111")
             + board(base="0xE000", irq=11, serial="А0007", subsystem="0x02024A2D", type="ДКР8")
             + board(base="0x320", irq=10, serial="33333"))
    scans = [
        ("one board", one, ""),
        ("three boards", three, ""),
        ("hanging EEPROM with keys", board(faults="vpd-hang"), "xxxxx"),
        ("a foreign device before the board",
         board(vendor="0x8086", base="0x310") + board(subsystem="0x01011234", base="0x330")
         + board(serial="22222"), ""),
        ("no board of the maker", board(subsystem="0x01011234"), ""),
        ("no PCI BIOS", "pcibios = off\n" + board(), ""),
    ]
    for name, machine, keys in scans:
        got = compare("pciscan, " + name, PCISCAN, machine, keys)
        if "pcibios = off" not in machine:
            check("pciscan, %s: nothing on standard error" % name, got.stderr == b"",
                  got.stderr.decode(errors="replace"))

    # --- pciscan as an ordinary user: the EEPROM is unreadable, columns stay --------
    with SysfsMount(TOOL, three) as m:
        p = run([PCISCAN, "--hw=" + m.root], "", user=65534)
        row = "      %3Xh      %3d   %s     %04lXh    %s\n"
        want = ("Обнаружены платы PCI производства OLVEX :\n"
                "базовые адреса   IRQ   сер.N    deviceID    тип\n"
                + row % (0x300, 5, "?????", 0x0101, "????????")
                + row % (0xE000, 11, "?????", 0x0202, "????????")
                + row % (0x320, 10, "?????", 0x0101, "????????") + "\n\n")
        err = p.stderr.decode()
        check("pciscan as non-root: aligned rows", p.returncode == 0 and
              p.stdout.decode() == want, "%r\n want %r" % (p.stdout.decode(), want))
        check("pciscan as non-root: says root is needed", "root" in err, err)
        p = run([PCISCAN, "--hw=" + m.root, "--json"], "", user=65534)
        try:
            listing = json.loads(p.stdout.decode())
        except ValueError:
            listing = None
        listing = listing and listing["boards"]
        check("pciscan --json as non-root: serial and type null, with the reason",
              listing is not None and len(listing) == 3 and all(
                  b["serial"] is None and b["type"] is None
                  and any("not root" in n for n in b["notes"]) for b in listing),
              p.stdout.decode())

        # dkr7demo as an ordinary user: the port file is root's; said, and no board.
        p = run([DEMO, "--hw=" + m.root], "300\n5\n", user=65534)
        err = p.stderr.decode()
        check("dkr7demo as non-root: the reason", "resource2" in err and "needs root" in err
              and "Адаптер не обнаружен" in p.stdout.decode(), err + p.stdout.decode())

    # --- dkr7demo: the interrupt test, transcripts and INTCSR -------------------------
    demos = [
        ("sound board, IRQ 5", board(), "300\n5\nq", (), None, [0]),
        # The memory BAR is mmap only, and FUSE cannot map it: the program
        # reaches no INTCSR, says so, and fails the interrupt check.
        ("bridge registers as memory only (BAR0)", board(bar1="off"), "300\n5\n", (),
         board(faults="no-irq", bar1="off"), []),
        ("IRQ 10 on the slave", board(irq=10), "300\n10\nq", (), None, [0]),
        ("IRQ 0: nothing hooked", board(irq=0), "300\n0\nq", (), None, [0]),
        ("board on LINTi2", board(lint=2), "300\n5\nq", (), None, [0]),
        # The simulated PC has no driver that clears an edge or sets bit 6:
        # there these boards fail, here they must pass as a sound one does.
        ("edge-triggered input", board(intcsr="0x0143"), "300\n5\nq", (), board(), [0]),
        ("PCI enable off at power-up", board(intcsr="0x0003"), "300\n5\nq", (), board(), [0]),
        ("plug missing", board(plug="off"), "300\n5\n", (), None, [0]),
        ("no interrupt from the board", board(faults="no-irq"), "300\n5\n", (), None, [0]),
        ("spurious interrupts", board(faults="spurious-irq"), "300\n5\n", (), None, [0]),
        ("sticky flags", board(faults="sticky-flags"), "300\n5\n", (), None, [0]),
        ("stuck K bit", board(stuck_k="0x0004"), "300\n5\n", (), None, [0]),
        ("not a DKR7 board", board(rid="0x40D1"), "300\n5\n", (), None, [0]),
        ("second of two boards", board() + board(base="0x320", irq=11, serial="00002"),
         "320\n11\nq", (), None, [1]),
        # An interrupt that cannot be observed fails as a board that raises none.
        ("--irq-source=none", board(), "300\n5\n", ("--irq-source=none",),
         board(faults="no-irq"), [0]),
        ("--irq-source=lint2, board on LINTi1", board(), "300\n5\n", ("--irq-source=lint2",),
         board(faults="no-irq"), [0]),
        ("EEPROM enabled no input, auto", board(intcsr="0x0002"), "300\n5\n", (),
         board(faults="no-irq"), [0]),
        ("EEPROM enabled no input, --irq-source=lint1", board(intcsr="0x0002"), "300\n5\nq",
         ("--irq-source=lint1",), board(), [0]),
    ]
    for name, machine, keys, args, sim_machine, armed in demos:
        got = compare("dkr7demo, " + name, DEMO, machine, keys, args, sim_machine, armed)
        err = got.stderr.decode()
        hooked = "irq = 0" not in machine and "rid" not in machine
        if armed and hooked and "0x0002" not in machine and not args:
            check("dkr7demo, %s: told how the interrupt is watched" % name,
                  "watched at its bridge" in err, err)
        if "--irq-source=none" in args or "0x0002" in machine and not args or not armed:
            check("dkr7demo, %s: told it cannot be observed" % name,
                  err.count("cannot be observed") == 1, err)

    # --- a board whose I/O decoding is off: said, with the cure, which works --------
    with SysfsMount(TOOL, board()) as m:
        enable = os.path.join(m.device(0), "enable")
        # As `setpci COMMAND=0` does: writing 0 to enable leaves the decoding.
        fd = os.open(os.path.join(m.device(0), "config"), os.O_WRONLY)
        os.pwrite(fd, b"\0\0", 4)
        os.close(fd)
        p = run([DEMO, "--hw=" + m.root], "300\n5\n")
        err = p.stderr.decode()
        check("decoding off: told with the cure", "does not decode its I/O ports" in err
              and "echo 1 > /sys/bus/pci/devices/0000:00:00.0/enable" in err
              and "Адаптер не обнаружен" in p.stdout.decode(), err)
        with open(enable, "w") as f:
            f.write("1\n")
        p = run([DEMO, "--hw=" + m.root], "300\n5\nq")
        check("decoding on again: the board answers",
              "5. Выполнился тест-пример" in p.stdout.decode(), p.stdout.decode())

    # --- INTCSR back however dkr7demo ends -------------------------------------------
    for sig in (signal.SIGTERM, signal.SIGKILL, signal.SIGINT):
        with SysfsMount(TOOL, "trace = @TRACE@\n" + board()) as m:
            start = m.intcsr(0)
            p = subprocess.Popen([DEMO, "--hw=" + m.root], stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV)
            p.stdin.write(b"300\n5\n")
            p.stdin.flush()
            deadline = time.monotonic() + 10
            while not any(l.startswith("intcsr") for l in m.trace_lines()):
                if time.monotonic() > deadline:
                    break
                time.sleep(0.02)
            armed = (m.intcsr(0) & 0x40) == 0
            time.sleep(0.1)
            p.send_signal(sig)
            p.wait(timeout=10)
            deadline = time.monotonic() + 5
            while (m.intcsr(0) & ~STATUS) != (start & ~STATUS) and time.monotonic() < deadline:
                time.sleep(0.02)
            check("dkr7demo ended by %s: INTCSR back" % sig.name,
                  armed and (m.intcsr(0) & ~STATUS) == (start & ~STATUS),
                  "armed %s, start %#x, after %#x" % (armed, start, m.intcsr(0)))
            p.stdin.close()
            p.stdout.close()
            p.stderr.close()

    # --- the tool itself ----------------------------------------------------------------
    m = SysfsMount(TOOL, board())
    with m:
        pass
    check("dkr7-sysfs unmounts on SIGTERM", m.unmounted and m.proc.returncode == 0,
          "rc %r" % m.proc.returncode)
    finish()


main()
