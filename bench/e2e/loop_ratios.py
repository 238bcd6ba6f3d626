#!/usr/bin/env python3
"""Prints, as `NAME VALUE UNIT` lines:

    test_pass_ratio        mean pass time of dkr7test's loopback test with
                           interrupts on, over its 32 ms of waits
    test_pass_ratio_noirq  the same with interrupts off, over 16 ms
    test_cpu_percent       CPU time of dkr7test while the test runs (on)
    demo_cycle_ratio       mean cycle time of dkr7demo's test, over 32 ms

Each pass of the test redraws its progress line, so the program's output
comes in one burst a pass: the mean pass time is the span from the first
to the last burst of a run over the number of bursts between.  dkr7demo
prints one line just before its test loop and one just after it; the port
trace counts its cycles.
"""

import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
from measure import Pty  # noqa: E402

RUN_S = 22


def bursts(chunks, since, until, gap=0.004):
    """Start times of output bursts (chunks closer than `gap` are one)."""
    starts, last = [], None
    for when, _ in chunks:
        if when < since or when > until:
            continue
        if last is None or when - last > gap:
            starts.append(when)
        last = when
    return starts


def test_ratio(binary, work, irq_on):
    with open(os.path.join(work, "m.txt"), "w") as f:
        f.write("clock = real\n[board]\nbase = 0x300\nirq = 5\n")
    p = Pty([binary, "--sim=m.txt"], work)
    try:
        p.wait_for(["Продолжить"])
        p.quiet(200)
        p.send("\r")
        p.wait_for("Обнаружено устройство")
        p.quiet(200)
        p.send("\r")
        p.wait_for("HEX(active)")
        p.quiet(300)
        if irq_on:
            p.send("\x1bi")  # Alt-I: the interrupt settings
            p.wait_for("Работа с прерываниями")
            p.quiet(300)
            p.send("\x1b[A")  # Up: interrupts on
            p.quiet(100)
            p.send("\r")
            p.quiet(300)
        p.send("\x1bOS")  # F4
        p.wait_for("Нажмите любую клавишу" if irq_on else "ОТКЛЮЧЕНЫ")
        time.sleep(1)  # past the start
        t0 = time.monotonic()
        cpu0 = p.cpu_seconds()
        time.sleep(RUN_S)
        cpu1 = p.cpu_seconds()
        t1 = time.monotonic()
        with p.lock:
            chunks = list(p.chunks)
        b = bursts(chunks, t0, t1)
        period = (b[-1] - b[0]) / (len(b) - 1)
        p.send(" ")
        p.quiet(300)
        p.send("\x1bx")
        return period, (cpu1 - cpu0) / (t1 - t0) * 100
    finally:
        p.close()


def demo_ratio(binary, work):
    trace = os.path.join(work, "demo-trace.txt")
    with open(os.path.join(work, "d.txt"), "w") as f:
        f.write(f"clock = real\ntrace = {trace}\n[board]\nbase = 0x300\nirq = 5\n")
    p = Pty([binary, "--sim=d.txt"], work)
    try:
        p.quiet(300)
        p.send("300\n")
        p.quiet(300)
        p.send("5\n")
        t0 = p.wait_for("Клавиши.")
        time.sleep(RUN_S)
        p.send(" ")
        t1 = p.wait_for(["Клавиши.", "5. Выполнился"])
        p.quiet(200)
        p.send(" ")
    finally:
        p.close()
    # edgeFlags sets the K-falling mode once a cycle.
    with open(trace) as f:
        cycles = sum(1 for line in f if line.strip() == "out 0x0304 0xFF00")
    return (t1 - t0) / cycles


def main():
    test_bin = os.path.abspath(sys.argv[1])
    demo_bin = os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix="dkr7-ratios-")
    try:
        with open(os.path.join(work, "help.txt"), "w", encoding="utf-8") as f:
            f.write("Помощь\n")
        on, cpu = test_ratio(test_bin, work, True)
        off, _ = test_ratio(test_bin, work, False)
        demo = demo_ratio(demo_bin, work)
        print(f"test_pass_ratio {on / 0.032:.4f} ratio")
        print(f"test_pass_ratio_noirq {off / 0.016:.4f} ratio")
        print(f"test_cpu_percent {cpu:.2f} %")
        print(f"demo_cycle_ratio {demo / 0.032:.4f} ratio")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
