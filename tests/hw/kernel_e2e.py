#!/usr/bin/env python3
"""The real-hardware path on the board served by dkr7-sysfs as the kernel
serves it: the port trace of a loopback pass is the simulated PC's; a real
interrupt through uio_cif (--irq-source=uio, and auto's choice); a board on
LINTi2 refused uio; a bound driver refused with its unbind command; kernel
lockdown; a board whose configuration names no interrupt line of the PC.

    kernel_e2e.py DKR7_SYSFS DKR7TEST DKR7DEMO PCISCAN
"""
import json
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e_lib"))
from checks import board, check, finish  # noqa: E402
from sysfs_mount import SKIP, SysfsMount, sysfs_skip_reason  # noqa: E402

TOOL, DKR7TEST, DEMO, PCISCAN = sys.argv[1:5]
ENV = dict(os.environ, LC_ALL="C.UTF-8")
ENV.pop("DKR7_PCI_DUMP", None)
BDF = "0000:00:00.0"


def run(args, keys="", timeout=120):
    return subprocess.run(args, input=keys.encode(), capture_output=True, env=ENV,
                          timeout=timeout)


def text(p):
    return p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def mounted(machine):
    return SysfsMount(TOOL, "trace = @TRACE@\n" + machine)


def board_lines(lines, base=0x300):
    """The board's own port accesses, in order."""
    out = []
    for l in lines:
        w = l.split()
        if len(w) == 3 and w[0] in ("in", "out") and base <= int(w[1], 16) < base + 8:
            out.append(l)
    return out


def batch(m, *extra):
    return run([DKR7TEST, "--batch", "--hw=" + m.root, "--irq=on"] + list(extra))


def same_trace_as_the_simulated_pc():
    """One pass with interrupts on: the board sees the same accesses in the
    same order as the simulated PC's board, then the two of the give-back
    (its mask cleared, its flags read)."""
    for name, extra in (("polled", ""), ("uio", "uio = on\n")):
        with mounted(board() + extra) as m:
            sim_trace = os.path.join(m.dir, "sim-trace")
            sim = os.path.join(m.dir, "sim.txt")
            with open(sim, "w") as f:
                f.write("clock = virtual\ntrace = %s\n" % sim_trace + board())
            want = run([DKR7TEST, "--batch", "--sim=" + sim, "--irq=on", "--passes=1", "--quiet"])
            got = batch(m, "--passes=1", "--quiet")
            with open(sim_trace) as f:
                sim_lines = board_lines(f.read().splitlines())
            hw_lines = board_lines(m.trace_lines())
            ok = (want.returncode == got.returncode == 0 and len(sim_lines) > 200
                  and hw_lines[:-2] == sim_lines and hw_lines[-2] == "out 0x0306 0x0000"
                  and hw_lines[-1].startswith("in 0x0306 "))
            first = next((i for i, (a, b) in enumerate(zip(sim_lines, hw_lines)) if a != b), None)
            check("one pass, %s: the board's accesses as on the simulated PC" % name, ok,
                  "%d vs %d lines, first difference at %r: %r / %r\n%s" % (
                      len(sim_lines), len(hw_lines), first,
                      sim_lines[first] if first is not None else None,
                      hw_lines[first] if first is not None else None, text(got)[1]))


def events(m):
    return sum(1 for l in m.trace_lines() if l.startswith("uio0 event "))


def uio_interrupts():
    with mounted(board(uio="on")) as m:
        start = m.intcsr(0)
        p = batch(m, "--passes=20")
        out, err = text(p)
        check("uio: the loopback test with interrupts on passes",
              p.returncode == 0 and "verdict: pass; passes: 20; errors: 0" in out, out + err)
        check("uio: 16 interrupts a pass, each one the kernel's handler took",
              events(m) == 16 * 20, "%d events" % events(m))
        check("uio: said how the interrupt comes, not that it is watched at the bridge",
              "comes through uio_cif" in err and "watched at its bridge" not in err, err)
        check("uio: INTCSR left as the module expects (bit 6 and LINTi1's enable on)",
              m.intcsr(0) & ~0x24 == start & ~0x24 and start & 0x41 == 0x41,
              "%#x, was %#x" % (m.intcsr(0), start))

        # dkr7demo counts its interrupts: 16 a cycle of its test.
        m.clear_trace()
        p = run([DEMO, "--hw=" + m.root], "300\n5\nq")
        out, err = text(p)
        cycles = sum(1 for l in m.trace_lines() if l == "out 0x0304 0xFF00")
        check("uio: dkr7demo passes, 16 interrupts a cycle",
              p.returncode == 0 and "5. Выполнился" in out and cycles >= 1
              and events(m) == 16 * cycles, "%d cycles, %d events\n%s" % (
                  cycles, events(m), out + err))

        # Killed in the middle: the watcher leaves INTCSR as the module expects.
        m.clear_trace()
        d = subprocess.Popen([DEMO, "--hw=" + m.root], stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=ENV)
        d.stdin.write(b"300\n5\n")
        d.stdin.flush()
        deadline = time.monotonic() + 20
        while events(m) < 40 and time.monotonic() < deadline:
            time.sleep(0.02)
        d.send_signal(signal.SIGKILL)
        d.wait(timeout=10)
        d.stdin.close()
        deadline = time.monotonic() + 5
        while m.intcsr(0) & ~0x24 != start & ~0x24 and time.monotonic() < deadline:
            time.sleep(0.02)
        check("uio: killed mid-test, INTCSR back as the module expects",
              events(m) >= 40 and m.intcsr(0) & ~0x24 == start & ~0x24,
              "%d events, INTCSR %#x" % (events(m), m.intcsr(0)))


def auto_and_linti2():
    cases = [
        ("auto, bound to uio_cif: through uio", board(uio="on"), [], 0, "comes through uio_cif"),
        ("auto, no driver: at the bridge", board(), [], 0, "watched at its bridge"),
        ("lint1, bound to uio_cif: refused", board(uio="on"), ["--irq-source=lint1"], 3,
         "which --irq-source=lint1 does not use (--irq-source=uio does)"),
        ("uio on a LINTi2 board: refused", board(uio="on", lint=2), ["--irq-source=uio"], 3,
         "answers LINTi1 only, while this board interrupts on LINTi2"),
        ("auto on a LINTi2 board bound to uio_cif: refused", board(uio="on", lint=2), [], 3,
         "answers LINTi1 only, while this board interrupts on LINTi2"),
        ("uio without the module: cannot be observed", board(), ["--irq-source=uio"], 1,
         "not bound to uio_cif (as root: modprobe uio_cif; echo \"10b5 9030 4a2d 0101\" >"),
    ]
    for name, machine, args, status, said in cases:
        with mounted(machine) as m:
            start = m.intcsr(0)
            p = run([DEMO, "--hw=" + m.root] + args, "300\n5\nq")
            out, err = text(p)
            lines = m.trace_lines()
            ok = p.returncode == status and said in err
            if status == 3:
                # Refused before anything of the board was touched.
                ok = ok and not board_lines(lines) and not any(
                    l.startswith("intcsr") for l in lines) and m.intcsr(0) == start
                ok = ok and ("echo %s > %s/drivers/hilscher/unbind" % (BDF, m.root)) in err
            check("dkr7demo, " + name, ok, "status %d\n%s%s" % (p.returncode, out, err))


def bound_driver():
    with mounted(board(driver="vfio-pci")) as m:
        unbind = "echo %s > %s/drivers/vfio-pci/unbind" % (BDF, m.root)
        p = run([DEMO, "--hw=" + m.root], "300\n5\nq")
        out, err = text(p)
        check("a bound driver: dkr7demo refused with its name and the unbind command",
              p.returncode == 3 and "the kernel driver vfio-pci" in err and unbind in err
              and not board_lines(m.trace_lines()), err)
        p = batch(m, "--passes=2")
        out, err = text(p)
        check("a bound driver: dkr7test --batch not run, with the reason",
              p.returncode == 3 and "verdict: not run" in out and unbind in out + err, out + err)
        sh = subprocess.run(["bash", "-c", unbind], capture_output=True, text=True)
        p = run([DEMO, "--hw=" + m.root], "300\n5\nq")
        check("a bound driver: once unbound as told, the board is tested",
              sh.returncode == 0 and p.returncode == 0 and "5. Выполнился" in text(p)[0],
              sh.stderr + text(p)[0] + text(p)[1])


def lockdown():
    with mounted("lockdown = on\n" + board()) as m:
        start = m.intcsr(0)
        p = run([DEMO, "--hw=" + m.root], "300\n5\n")
        out, err = text(p)
        writes = [l for l in err.splitlines() if l.startswith("hw: ") and "writ" in l]
        check("lockdown: the board's registers read (its identification)",
              "RID=40d0h" in out, out)
        check("lockdown: the first write refused with the lockdown reason",
              writes and "cannot be written: Operation not permitted" in writes[0]
              and "lockdown mode" in writes[0], err)
        check("lockdown: nothing written", not any(
            l.startswith("out ") or l.startswith("intcsr") for l in m.trace_lines())
            and m.intcsr(0) == start, str(m.trace_lines()[-5:]))


def no_pc_line():
    """0x3C = 255 (the firmware left no line): the listing says 255, the
    interrupt test runs on the line the machine wired the board to."""
    for name, extra in (("polled", {}), ("uio", {"uio": "on"})):
        with mounted(board(irq=255, **extra)) as m:
            p = run([PCISCAN, "--hw=" + m.root])
            check("0x3C = 255, %s: pciscan lists it as the configuration says" % name,
                  p.returncode == 0 and " 255 " in text(p)[0], text(p)[0])
            record = os.path.join(m.dir, "run.jsonl")
            p = batch(m, "--passes=3", "--record=" + record)
            out, err = text(p)
            with open(record) as f:
                rec = json.loads(f.readline())
            check("0x3C = 255, %s: the test with interrupts on passes" % name,
                  p.returncode == 0 and "verdict: pass; passes: 3; errors: 0" in out
                  and "0x3C is 255" in err and "as IRQ 11" in err
                  and rec["board"]["irq"] is None and rec["settings"]["interrupts"],
                  out + err)
            p = run([DEMO, "--hw=" + m.root], "300\n7\nq")
            check("0x3C = 255, %s: dkr7demo on the IRQ typed" % name,
                  p.returncode == 0 and "5. Выполнился" in text(p)[0], "".join(text(p)))


def main():
    reason = sysfs_skip_reason(TOOL)
    if reason:
        print("SKIP: " + reason)
        sys.exit(SKIP)
    same_trace_as_the_simulated_pc()
    uio_interrupts()
    auto_and_linti2()
    bound_driver()
    lockdown()
    no_pc_line()
    finish()


main()
