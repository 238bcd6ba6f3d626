#!/usr/bin/env python3
"""The real-hardware path as a user runs it: `dkr7test --batch --hw=DIR
--irq=on` against the board served by dkr7-sysfs, on the real clock.

What a loopback pass (interrupts on) costs in system calls on the board's
files, counted with strace over 2 and 22 passes (the difference over 20):

    hw_accesses_per_pass        the polled source: every call on resource1
                                and resource2
    hw_board_accesses_per_pass  of them, the test's own reads and writes of
                                the board (resource2): the floor of the above
    hw_looks_per_pass           looks at INTCSR (reads of resource1), beside
    hw_looks_per_pass_goal      the waits of a pass and its check for an
                                unplanned interrupt (33)
    hw_uio_looks_per_pass       the same through uio_cif (--irq-source=uio):
                                no look at all
    hw_uio_device_calls_per_pass  polls and reads of the uio device
    hw_uio_rearms_per_pass      INTCSR written again after an interrupt

The pass time over its 32 ms of mandated waits, beside its floor (wait_floor's
passes of the same waits with nothing between them), repeats interleaved
(bench/common/figures.py has the lines printed):

    hw_test_pass_ratio           the program and the FUSE server on one CPU
    hw_test_pass_ratio_unpinned  as a user runs them (each FUSE access then
                                 crosses processors)
    hw_test_cpu_percent          processor time of the program while it runs
                                 unpinned, beside the floor's
    hw_uio_test_pass_ratio       the UIO source, on one CPU

    hw_figures.py DKR7_SYSFS DKR7TEST WAIT_FLOOR
"""
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "e2e_lib"))
from figures import LoadAverage, Pty, bursts, interleaved, mean_period, report  # noqa: E402
from sysfs_mount import SysfsMount  # noqa: E402

SECONDS = float(os.environ.get("BENCH_SECONDS", "3"))
SETTLE = 0.5
TOOL, DKR7TEST, FLOOR = (os.path.abspath(a) for a in sys.argv[1:4])
ENV = dict(os.environ, LC_ALL="C.UTF-8")


def one_cpu():
    return sorted(os.sched_getaffinity(0))[0]


def mount(machine, cpu=None):
    """A board served by dkr7-sysfs (on `cpu` alone when given)."""
    prefix = ["taskset", "-c", str(cpu)] if cpu is not None else []
    return SysfsMount(TOOL, machine, prefix).__enter__()


def calls(root, passes, *extra):
    """The system calls on the board's files of a run of `passes` passes:
    {(file, call): count}; INTCSR reads apart."""
    with tempfile.NamedTemporaryFile(mode="r") as log:
        p = subprocess.run(["strace", "--seccomp-bpf", "-f", "-qq", "-y", "-e",
                            "trace=pread64,pwrite64,read,ppoll,poll", "-o", log.name, DKR7TEST,
                            "--batch", "--hw=" + root, "--irq=on", "--passes=%d" % passes,
                            "--quiet", *extra], capture_output=True, env=ENV, timeout=300)
        if p.returncode != 0:
            sys.exit("bench/hw: the counted run failed: %s" % p.stdout.decode())
        counts = {}
        for line in log:
            m = re.match(r"\d+ +(\w+)\(\d+<[^>]*/(resource1|resource2|uio\d+)>", line)
            if not m:
                m = re.match(r"\d+ +(ppoll|poll)\(\[\{fd=\d+<[^>]*/(uio\d+)>", line)
            if not m:
                continue
            call, f = m.group(1), m.group(2)
            if f == "resource1" and call == "pread64" and line.rstrip().count(", 76)"):
                call = "look"
            key = ("uio" if f.startswith("uio") else f, call)
            counts[key] = counts.get(key, 0) + 1
        return counts


def per_pass(root, *extra):
    few, many = calls(root, 2, *extra), calls(root, 22, *extra)
    return {k: (many.get(k, 0) - few.get(k, 0)) / 20 for k in set(few) | set(many)}


def pass_period(argv, work, cpu=None):
    """Mean time from one pass's progress line to the next on a terminal,
    and the program's processor share meanwhile."""
    if cpu is not None:
        argv = ["taskset", "-c", str(cpu)] + argv
    p = Pty(argv, work)
    time.sleep(SETTLE)
    t0, cpu0 = time.monotonic(), p.cpu_seconds()
    time.sleep(SECONDS)
    t1, cpu1 = time.monotonic(), p.cpu_seconds()
    if p.proc.wait(timeout=SECONDS + 60) != 0:
        sys.exit("bench/hw: %s failed (status %d): %s" % (argv, p.proc.returncode,
                                                            p.output()[-300:]))
    starts = bursts(p.chunks_between(t0, t1))
    p.close()
    return mean_period(starts) / 0.032, (cpu1 - cpu0) / (t1 - t0) * 100


def main():
    test = lambda root, *x: [DKR7TEST, "--batch", "--hw=" + root, "--irq=on",
                             "--seconds=%g" % (SECONDS + SETTLE + 0.5), *x]
    floor = [FLOOR, "pass", "32", str(SECONDS + SETTLE + 0.5)]
    cpu = one_cpu()
    with tempfile.TemporaryDirectory() as work, LoadAverage() as load:
        polled = mount("[board]\n")
        uio = mount("[board]\nuio = on\n")
        try:
            c = per_pass(polled.root)
            board = sum(v for (f, _), v in c.items() if f == "resource2")
            looks = c.get(("resource1", "look"), 0)
            print("hw_accesses_per_pass %.1f calls" % sum(c.values()))
            print("hw_board_accesses_per_pass %.1f calls" % board)
            print("hw_looks_per_pass %.1f calls" % looks)
            print("hw_looks_per_pass_goal 33 calls")
            u = per_pass(uio.root)
            print("hw_uio_looks_per_pass %.1f calls" % u.get(("resource1", "look"), 0))
            print("hw_uio_device_calls_per_pass %.1f calls" %
                  sum(v for (f, _), v in u.items() if f == "uio"))
            print("hw_uio_rearms_per_pass %.1f calls" % u.get(("resource1", "pwrite64"), 0))
        finally:
            polled.close()
            uio.close()

        pinned = mount("[board]\n", cpu)
        pinned_uio = mount("[board]\nuio = on\n", cpu)
        unpinned = mount("[board]\n")
        try:
            pairs = interleaved(lambda: pass_period(test(pinned.root), work, cpu),
                                lambda: pass_period(floor, work, cpu))
            report("hw_test_pass_ratio", "hw_test_pass", "ratio",
                   [(v[0], f[0]) for v, f in pairs])
            pairs = interleaved(lambda: pass_period(test(unpinned.root), work),
                                lambda: pass_period(floor, work))
            report("hw_test_pass_ratio_unpinned", "hw_test_pass_unpinned", "ratio",
                   [(v[0], f[0]) for v, f in pairs])
            report("hw_test_cpu_percent", "hw_test_cpu", "%", [(v[1], f[1]) for v, f in pairs],
                   digits=2)
            pairs = interleaved(
                lambda: pass_period(test(pinned_uio.root, "--irq-source=uio"), work, cpu),
                lambda: pass_period(floor, work, cpu))
            report("hw_uio_test_pass_ratio", "hw_uio_test_pass", "ratio",
                   [(v[0], f[0]) for v, f in pairs])
        finally:
            pinned.close()
            pinned_uio.close()
            unpinned.close()
        print("hw_load_average %.2f load" % load.mean())


main()
