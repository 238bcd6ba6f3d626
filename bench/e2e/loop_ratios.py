#!/usr/bin/env python3
"""The loopback test's pass and dkr7demo's cycle on the real programs as a
user runs them (the binary in a pseudo-terminal, the real clock), each
beside its floor: wait_floor's passes of the same 1 ms waits with nothing
between them, in the same kind of terminal, interleaved repeat by repeat
(bench/common/figures.py has the lines printed):

    test_pass_ratio        mean pass of dkr7test's test with interrupts on,
                           over its 32 ms of mandated waits
    test_pass_median_ratio the median single pass of the same stretches
    test_pass_ratio_noirq  the same with interrupts off, over 16 ms
    test_cpu_percent       processor time of dkr7test while the test runs
                           (interrupts on), beside the floor's
    demo_cycle_ratio       mean cycle of dkr7demo's test, over 32 ms
    test_pass_floor_agreement  the floor of the first figure is measured
                           twice, before and after each repeat: how far
                           apart the two medians are, in units of the wider
                           spread (1 or less: they agree; more fails)

Each pass of the test redraws its progress line, so the output comes in one
burst a pass: the mean pass is the span from the first to the last burst
of a stretch over the number of bursts between.  dkr7demo prints one line
just before its test loop and one just after it, and its port trace counts
the cycles; the floor prints the same two lines and its count.

    loop_ratios.py DKR7TEST DKR7DEMO WAIT_FLOOR
"""

import os
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e_lib"))
from figures import (LoadAverage, Pty, Stretch, bursts, floor_agreement,  # noqa: E402
                     interleaved, mean_period, median_period, report, through_start_up,
                     REPEATS)
from workdir import board, settings, work_folder, write_file  # noqa: E402

SECONDS = float(os.environ.get("BENCH_SECONDS", "3"))
SETTLE = 0.5  # past a run's start before its stretch is measured


def stretch(p, start):
    """Mean burst period, processor share and median burst period of `p`
    over SECONDS from `start` + SETTLE."""
    time.sleep(max(0.0, start + SETTLE - time.monotonic()))
    with Stretch(p.cpu_seconds) as s:
        time.sleep(SECONDS)
    starts = bursts(p.chunks_between(s.t0, s.t1))
    return mean_period(starts), s.per_second()[0] * 100, median_period(starts)


def timed_run(p, started, ended):
    """From the output `started` to the output `ended` of a run that a key
    ends SECONDS after it started, in seconds."""
    t0 = p.wait_for(started)
    time.sleep(SECONDS)
    sent = time.monotonic()
    p.send(" ")
    return p.wait_for(ended, since=sent) - t0


class Dkr7Test:
    """One dkr7test on the default simulated board, its test run again and
    again."""

    def __init__(self, binary, work, irq_on):
        write_file(work, "m.txt", settings(clock="real") + board(base="0x300", irq=5))
        self.irq_on = irq_on
        self.p = p = Pty([binary, "--sim=m.txt"], work)
        through_start_up(p)
        if irq_on:
            p.send("\x1bi")  # Alt-I: the interrupt settings
            p.wait_for("Работа с прерываниями")
            p.quiet(300)
            p.send("\x1b[A")  # Up: interrupts on
            p.quiet(100)
            p.send("\r")
            p.quiet(300)

    def run(self):
        """One run of the test: its mean pass and processor share."""
        p = self.p
        sent = time.monotonic()
        p.send("\x1bOS")  # F4
        # The terminal gets only what changed: a second run's window, the
        # same as the first one's, shows as its progress line only.
        start = p.first_output_after(sent)
        result = stretch(p, start)
        p.send(" ")
        p.quiet(200)
        return result

    def close(self):
        self.p.send("\x1bx")
        self.p.close()


def floor_run(floor, work, waits):
    p = Pty([floor, "pass", str(waits)], work)
    try:
        start = p.wait_for("floor:")
        return stretch(p, start)
    finally:
        p.send(" ")
        p.close()


def demo_cycle(binary, work):
    trace = os.path.join(work, "demo-trace.txt")
    if os.path.exists(trace):
        os.remove(trace)
    write_file(work, "d.txt", settings(clock="real", trace=trace) + board(base="0x300", irq=5))
    p = Pty([binary, "--sim=d.txt"], work)
    try:
        p.quiet(300)
        p.send("300\n")
        p.quiet(300)
        p.send("5\n")
        took = timed_run(p, "Клавиши.", ["Клавиши.", "5. Выполнился"])
        p.quiet(200)
        p.send(" ")
    finally:
        p.close()
    # edgeFlags sets the K-falling mode once a cycle.
    with open(trace) as f:
        cycles = sum(1 for line in f if line.strip() == "out 0x0304 0xFF00")
    return took / cycles


def floor_cycle(floor, work):
    p = Pty([floor, "pass", "32"], work)
    try:
        took = timed_run(p, "floor: 32 waits", "passes")
    finally:
        p.close()
    cycles = int(re.search(rb"floor: (\d+) passes", p.output()).group(1))
    return took / cycles


def main():
    test_bin, demo_bin, floor = (os.path.abspath(a) for a in sys.argv[1:4])
    status = 0
    with work_folder("dkr7-ratios-", help_text="Помощь\n") as work:
        with LoadAverage() as load:
            # Interrupts on: the floor before and after each run of the test.
            t = Dkr7Test(test_bin, work, True)
            passes, single, cpu, first, second = [], [], [], [], []
            try:
                for _ in range(REPEATS):
                    a = floor_run(floor, work, 32)
                    v = t.run()
                    b = floor_run(floor, work, 32)
                    first.append(a[0])
                    second.append(b[0])
                    passes.append((v[0] / 0.032, (a[0] + b[0]) / 2 / 0.032))
                    single.append((v[2] / 0.032, (a[2] + b[2]) / 2 / 0.032))
                    cpu.append((v[1], (a[1] + b[1]) / 2))
            finally:
                t.close()
            t = Dkr7Test(test_bin, work, False)
            try:
                noirq = interleaved(lambda: t.run()[0] / 0.016,
                                    lambda: floor_run(floor, work, 16)[0] / 0.016)
            finally:
                t.close()
            demo = interleaved(lambda: demo_cycle(demo_bin, work) / 0.032,
                               lambda: floor_cycle(floor, work) / 0.032)
        report("test_pass_ratio", "test_pass", "ratio", passes)
        report("test_pass_median_ratio", "test_pass_median", "ratio", single)
        report("test_pass_ratio_noirq", "test_pass_noirq", "ratio", noirq)
        report("test_cpu_percent", "test_cpu", "%", cpu, digits=2)
        report("demo_cycle_ratio", "demo_cycle", "ratio", demo)
        agreement = floor_agreement(first, second)
        print(f"test_pass_floor_agreement {agreement:.2f} spreads")
        print(f"e2e_load_average {load.mean():.2f} load")
        if agreement > 1:
            print("bench/e2e: the floor measured twice in one run does not agree with itself "
                  f"({first} and {second})", file=sys.stderr)
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
