"""Runs dkr7test in a pseudo-terminal (80x25) on a simulated PC and prints

    startup_ms, idle_cpu_percent, idle_wakeups_per_s, idle_bytes_per_s,
    idle_refresh_ms, refresh_bytes, key_latency_ms, peak_rss_kb

as `NAME VALUE UNIT` lines.  idle_cpu_percent and idle_wakeups_per_s are
measured in stretches beside their floor, wait_floor idle (a process in the
same kind of terminal that wakes five times a second and does nothing),
key_latency_ms beside the echo of a raw `cat` through the same kind of
terminal, one key to each in turn (bench/common/figures.py has the lines
printed).  The scripted use behind peak_rss_kb lasts a minute (start-up,
then register edits, menus, the help viewer, the hot-key list and short
loopback tests, over and over).

    measure.py DKR7TEST WAIT_FLOOR
"""

import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e_lib"))
from figures import LoadAverage, Pty, REPEATS, Stretch, report, through_start_up  # noqa: E402
from workdir import board, settings, work_folder, write_file  # noqa: E402

TEXT_HELP = "Помощь\n" + "\n".join(f"строка {i}" for i in range(200)) + "\n"
IDLE_SECONDS = float(os.environ.get("BENCH_IDLE_SECONDS", "4"))
KEYS_A_REPEAT = 10


def start_program(binary, work, trace=None):
    traced = settings(trace=trace) if trace else ""
    write_file(work, "machine.txt", settings(clock="real") + traced +
               board(base="0x300", irq=5, serial="00042"))
    if trace and os.path.exists(trace):
        os.remove(trace)
    p = Pty([binary, "--sim=machine.txt"], work)
    # The first complete frame holds the menu bar, the device list and the
    # status line of the list's help context.
    first, windows_at = through_start_up(p, ["омощь", "00042", "Продолжить"])
    return p, (first - p.start) * 1000, windows_at


def k_reads(trace):
    with open(trace) as f:
        return sum(1 for line in f if line.startswith("in 0x0300 "))


def idle_stretches(p, floor):
    """REPEATS stretches of IDLE_SECONDS in which both programs idle: the
    processor share and wake-ups per second of each, stretch by stretch."""
    cpu, wakeups = [], []
    for _ in range(REPEATS):
        with Stretch(p.cpu_seconds, floor.cpu_seconds, p.wakeups, floor.wakeups) as s:
            time.sleep(IDLE_SECONDS)
        c, f, w, v = s.per_second()
        cpu.append((c * 100, f * 100))
        wakeups.append((w, v))
    return cpu, wakeups


def key_latencies(p, cat):
    """REPEATS times KEYS_A_REPEAT keys, one to each program in turn: the
    median time from a key to the first answer on the screen of each, in
    milliseconds, repeat by repeat.  dkr7test gets a hex digit (an edit
    starts), then Esc cancels the edit; `cat` echoes the digit.  Each key
    comes after the same stretch in which neither program wrote: how long
    a CPU has idled changes how fast it wakes, on a virtual machine most."""
    def both_quiet(ms):
        while True:
            p.quiet(ms)
            cat.quiet(ms)
            now = time.monotonic()
            if min(now - p.last_output_time(), now - cat.last_output_time()) >= ms / 1000:
                return

    pairs = []
    for _ in range(REPEATS):
        ours, theirs = [], []
        for _ in range(KEYS_A_REPEAT):
            both_quiet(150)
            sent = time.monotonic()
            p.send("5")
            ours.append((p.first_output_after(sent) - sent) * 1000)
            p.quiet(100)
            p.send("\x1b")
            both_quiet(150)
            sent = time.monotonic()
            cat.send("5")
            theirs.append((cat.first_output_after(sent) - sent) * 1000)
        pairs.append((statistics.median(ours), statistics.median(theirs)))
    return pairs


def main():
    binary = os.path.abspath(sys.argv[1])
    floor_bin = os.path.abspath(sys.argv[2])
    with work_folder("dkr7test-bench-", help_text=TEXT_HELP) as work:
        trace = os.path.join(work, "trace.txt")

        with LoadAverage() as load:
            # Run 1: idle with both windows up, as a user runs it (no trace),
            # beside a process that only wakes.
            p, startup_ms, _ = start_program(binary, work)
            floor = Pty([floor_bin, "idle"], work)
            floor.wait_for("floor: idle")
            t0 = time.monotonic()
            idle_cpu, idle_wakeups = idle_stretches(p, floor)
            idle_bytes = p.bytes_since(t0) / (time.monotonic() - t0)
            floor.send(" ")
            floor.close()
            p.send("\x1bx")
            p.close()

            # Run 2: how often the idle program refreshes (every refresh reads
            # the K inputs once, and nothing else does here), then one refresh
            # in which one input register changes one bit: RDOK is set to 0001
            # (the loopback plug shows it on the K inputs), then F5 resets the
            # board; the next refresh shows the input bit fall.  Then key
            # latency, and scripted use for the memory peak.
            p, _, windows_at = start_program(binary, work, trace)
            time.sleep(IDLE_SECONDS)
            idle_end = time.monotonic()
            p.send("\x1bx")  # Alt-X; the trace is complete once the program ends
            p.close()
            idle_refresh_ms = (idle_end - windows_at) * 1000 / max(k_reads(trace), 1)

            p, _, windows_at = start_program(binary, work, trace)
            refresh = []
            for _ in range(3):
                typed = time.monotonic()
                p.send("0001")
                p.settle(typed)
                mark = time.monotonic()
                p.send("\x1b[15~")  # F5
                time.sleep(0.8)
                refresh.append(p.bytes_since(mark))
                p.quiet(300)
            refresh_bytes = statistics.median(refresh)

            # Key latency as a user meets it: a program with no port trace.
            q, _, _ = start_program(binary, work)
            cat = Pty(["sh", "-c", "stty raw -echo && exec cat"], work)
            cat.quiet(200)
            latency = key_latencies(q, cat)
            cat.proc.kill()
            cat.close()
            q.send("\x1bx")
            q.close()
            p.quiet(300)

            script = (("\x1bOP", 0.5), ("\x1b", 0.3), ("\x1bOQ", 0.8), ("\x1b[6~", 0.3),
                      ("\x1b", 0.3), ("\x1b[B", 0.2), ("abcd", 0.5), ("\x1b[B", 0.2),
                      ("12", 0.2), ("\r", 0.5), ("\x1bOS", 1.5), (" ", 0.5),
                      ("\x1b", 0.3), ("\x1b[21~", 0.3), ("\r", 0.3), ("\x1b[C", 0.3),
                      ("\x1b", 0.3), ("\x1b", 0.3))
            use_s = 60
            while time.monotonic() - windows_at < use_s:
                for keys, wait in script:
                    p.send(keys)
                    time.sleep(wait)
            peak = p.peak_rss_kb()
            p.send("\x1bx")
            p.close()

        print(f"startup_ms {startup_ms:.1f} ms")
        report("idle_cpu_percent", "idle_cpu", "%", idle_cpu, digits=4)
        report("idle_wakeups_per_s", "idle_wakeups", "1/s", idle_wakeups, digits=1)
        print(f"idle_bytes_per_s {idle_bytes:.1f} B/s")
        print(f"idle_refresh_ms {idle_refresh_ms:.1f} ms")
        print(f"refresh_bytes {refresh_bytes:.0f} B")
        report("key_latency_ms", "key_latency", "ms", latency, digits=3)
        print(f"peak_rss_kb {peak} kB")
        print(f"app_load_average {load.mean():.2f} load")


if __name__ == "__main__":
    main()
