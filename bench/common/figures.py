"""What the whole-program benchmarks share: a program in a pseudo-terminal of
80x25 (dkr7test taken through its start-up), the floors they are measured
beside, repeats interleaved with those floors, counters read over a
stretch, the machine's load average meanwhile, and the lines they print.

A figure on the real clock says little alone on a shared machine: it is
measured in repeats, each beside its floor measured right before or after
it (the same wait scheme with nothing between the waits, a process that
only wakes, the echo of a raw `cat`), and printed as

    NAME          median of the repeats
    NAME_min      the least of them
    NAME_max      the largest
    STEM_floor    median of the floors
    STEM_over_floor      median of figure / floor, repeat by repeat
    STEM_over_floor_min  and its least and largest
    STEM_over_floor_max

with GROUP_load_average, the mean one-minute load average while the group
ran.
"""

import fcntl
import math
import os
import statistics
import struct
import subprocess
import termios
import threading
import time

REPEATS = int(os.environ.get("BENCH_REPEATS", "5"))


class Pty:
    """A program on the slave side of a new pseudo-terminal of 80x25; every
    chunk of its output is kept with the time it arrived."""

    def __init__(self, argv, cwd):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        env = dict(os.environ, TERM=os.environ.get("BENCH_TERM", "xterm-256color"),
                   LANG="C.UTF-8", LC_ALL="C.UTF-8")

        def child_setup():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.start = time.monotonic()
        self.proc = subprocess.Popen(argv, cwd=cwd, stdin=slave, stdout=slave, stderr=slave,
                                     env=env, preexec_fn=child_setup, close_fds=True)
        os.close(slave)
        self.master = master
        self.lock = threading.Lock()
        self.chunks = []  # (time, bytes)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.chunks.append((time.monotonic(), data))

    def output(self):
        with self.lock:
            return b"".join(c for _, c in self.chunks)

    def chunks_between(self, since, until):
        with self.lock:
            return [(t, c) for t, c in self.chunks if since <= t <= until]

    def bytes_since(self, t):
        with self.lock:
            return sum(len(c) for when, c in self.chunks if when >= t)

    def last_output_time(self):
        with self.lock:
            return self.chunks[-1][0] if self.chunks else self.start

    def send(self, data):
        os.write(self.master, data.encode() if isinstance(data, str) else data)

    def wait_for(self, needles, timeout=20.0, since=0.0):
        """The arrival time of the chunk that completes every needle in the
        output that came at `since` or later."""
        if isinstance(needles, str):
            needles = [needles]
        needles = [n.encode() for n in needles]
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                seen, when = b"", None
                for t, c in self.chunks:
                    if t < since:
                        continue
                    seen += c
                    if all(n in seen for n in needles):
                        when = t
                        break
            if when is not None:
                return when
            time.sleep(0.005)
        raise RuntimeError(f"timed out waiting for {needles}")

    def quiet(self, ms=300, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if time.monotonic() - self.last_output_time() >= ms / 1000:
                return
            time.sleep(0.01)

    def settle(self, since, ms=400, timeout=10.0):
        """Waits for output after `since`, then for it to go quiet."""
        deadline = time.monotonic() + timeout
        while self.last_output_time() < since and time.monotonic() < deadline:
            time.sleep(0.005)
        self.quiet(ms)

    def cpu_seconds(self):
        return cpu_seconds(self.proc.pid)

    def status_number(self, name):
        """A number the kernel keeps for the program in /proc/PID/status."""
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith(name + ":"):
                    return int(line.split()[1])
        return 0

    def wakeups(self):
        """Voluntary context switches: how often the program went to sleep."""
        return self.status_number("voluntary_ctxt_switches")

    def first_output_after(self, t, timeout=5.0):
        """The arrival time of the first chunk at `t` or later."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            first = None
            with self.lock:
                for when, _ in reversed(self.chunks):
                    if when < t:
                        break
                    first = when
            if first is not None:
                return first
            time.sleep(0.0002)
        raise RuntimeError("no output")

    def peak_rss_kb(self):
        return self.status_number("VmHWM")

    def close(self, timeout=10):
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        os.close(self.master)


def cpu_seconds(pid):
    # schedstat counts the time on a CPU in nanoseconds (stat only in clock
    # ticks, too coarse for a hundredth of a percent).
    try:
        with open(f"/proc/{pid}/schedstat") as f:
            return int(f.read().split()[0]) / 1e9
    except OSError:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def bursts(chunks, gap=0.004):
    """Start times of output bursts (chunks closer than `gap` are one)."""
    starts, last = [], None
    for when, _ in chunks:
        if last is None or when - last > gap:
            starts.append(when)
        last = when
    return starts


def mean_period(starts):
    """The mean time from one burst (or line) to the next."""
    if len(starts) < 3:
        raise RuntimeError(f"only {len(starts)} passes seen")
    return (starts[-1] - starts[0]) / (len(starts) - 1)


def median_period(starts):
    """The median time from one burst (or line) to the next: what a single
    pass takes, hardly moved by another program's burst of work that
    stretches a few passes by milliseconds."""
    mean_period(starts)  # enough of them
    return statistics.median(b - a for a, b in zip(starts, starts[1:]))


def through_start_up(p, listed=("Продолжить",)):
    """dkr7test's start-up with one board on `p`: the list (once every text
    of `listed` has come), Enter, the identified board, Enter, the register
    windows, each given a moment to settle.  Returns the arrival times of
    the list and of the windows."""
    list_at = p.wait_for(list(listed))
    p.quiet(200)
    p.send("\r")
    p.wait_for("Обнаружено устройство")
    p.quiet(200)
    p.send("\r")
    windows_at = p.wait_for("HEX(active)")
    p.quiet(500)
    return list_at, windows_at


class Stretch:
    """A stretch of time with counters read at both ends (functions that
    read one now, such as Pty.cpu_seconds); the with block is the stretch.

        with Stretch(p.cpu_seconds, p.wakeups) as s:
            time.sleep(3)
        cpu, wakeups = s.per_second()
    """

    def __init__(self, *counters):
        self.counters = counters

    def __enter__(self):
        self.t0 = time.monotonic()
        self.before = [c() for c in self.counters]
        return self

    def __exit__(self, *exc):
        self.after = [c() for c in self.counters]
        self.t1 = time.monotonic()
        return False

    def per_second(self):
        """Each counter's growth over the stretch, per second."""
        dt = self.t1 - self.t0
        return [(b - a) / dt for a, b in zip(self.before, self.after)]


class LoadAverage:
    """The mean one-minute load average while it runs (sampled each second)."""

    def __enter__(self):
        self.samples = [os.getloadavg()[0]]
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._sample, daemon=True)
        self.thread.start()
        return self

    def _sample(self):
        while not self.done.wait(1.0):
            self.samples.append(os.getloadavg()[0])

    def __exit__(self, *exc):
        self.done.set()
        self.thread.join()
        return False

    def mean(self):
        return statistics.mean(self.samples)


def interleaved(figure, floor, repeats=REPEATS):
    """`repeats` pairs (figure, floor), measured one right after the other,
    the floor first in every other pair so that a drift of the machine's
    load falls on both alike."""
    pairs = []
    for i in range(repeats):
        if i % 2 == 0:
            f = floor()
            v = figure()
        else:
            v = figure()
            f = floor()
        pairs.append((v, f))
    return pairs


def report(name, stem, unit, pairs, digits=4):
    """The lines of one figure measured beside its floor (module doc)."""
    values = [v for v, _ in pairs]
    floors = [f for _, f in pairs]
    ratios = [v / f for v, f in pairs if f > 0]
    fmt = f"%.{digits}f"
    print(f"{name} {fmt % statistics.median(values)} {unit}")
    print(f"{name}_min {fmt % min(values)} {unit}")
    print(f"{name}_max {fmt % max(values)} {unit}")
    print(f"{stem}_floor {fmt % statistics.median(floors)} {unit}")
    if ratios:
        print(f"{stem}_over_floor {statistics.median(ratios):.4f} ratio")
        print(f"{stem}_over_floor_min {min(ratios):.4f} ratio")
        print(f"{stem}_over_floor_max {max(ratios):.4f} ratio")


def floor_agreement(first, second):
    """How far apart two series of the same floor lie: the distance of their
    medians in the wider of their spreads (max - min).  They agree up to 1;
    apart with no spread at all is infinitely far."""
    spread = max(max(first) - min(first), max(second) - min(second))
    apart = abs(statistics.median(first) - statistics.median(second))
    if spread == 0:
        return 0.0 if apart == 0 else math.inf
    return apart / spread
