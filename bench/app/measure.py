#!/usr/bin/env python3
"""Runs dkr7test in a pseudo-terminal (80x25) on a simulated PC and prints

    startup_ms, idle_cpu_percent, idle_wakeups_per_s, idle_bytes_per_s,
    idle_refresh_ms, refresh_bytes, key_latency_ms, peak_rss_kb

as `NAME VALUE UNIT` lines.  The scripted use behind peak_rss_kb lasts a
minute (start-up, then register edits, menus, the help viewer, the hot-key
list and short loopback tests, over and over).
"""

import fcntl
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

TEXT_HELP = "Помощь\n" + "\n".join(f"строка {i}" for i in range(200)) + "\n"


class Pty:
    def __init__(self, argv, cwd):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        env = dict(os.environ, TERM=os.environ.get("BENCH_TERM", "xterm-256color"), LANG="C.UTF-8", LC_ALL="C.UTF-8")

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
        self.total = 0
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
                self.total += len(data)

    def output(self):
        with self.lock:
            return b"".join(c for _, c in self.chunks)

    def bytes_since(self, t):
        with self.lock:
            return sum(len(c) for when, c in self.chunks if when >= t)

    def last_output_time(self):
        with self.lock:
            return self.chunks[-1][0] if self.chunks else self.start

    def send(self, data):
        os.write(self.master, data.encode() if isinstance(data, str) else data)

    def wait_for(self, needles, timeout=20.0):
        if isinstance(needles, str):
            needles = [needles]
        needles = [n.encode() for n in needles]
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                seen, when = b"", None
                for t, c in self.chunks:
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
        # schedstat counts the time on a CPU in nanoseconds (stat only in
        # clock ticks, too coarse for a tenth of a percent).
        try:
            with open(f"/proc/{self.proc.pid}/schedstat") as f:
                return int(f.read().split()[0]) / 1e9
        except OSError:
            with open(f"/proc/{self.proc.pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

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
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                for when, _ in self.chunks:
                    if when >= t:
                        return when
            time.sleep(0.0002)
        raise RuntimeError("no output")

    def peak_rss_kb(self):
        return self.status_number("VmHWM")

    def close(self):
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        os.close(self.master)


def start_program(binary, work, trace):
    with open(os.path.join(work, "machine.txt"), "w") as f:
        f.write(f"clock = real\ntrace = {trace}\n[board]\nbase = 0x300\nirq = 5\n"
                "serial = 00042\n")
    if os.path.exists(trace):
        os.remove(trace)
    p = Pty([binary, "--sim=machine.txt"], work)
    # The first complete frame holds the menu bar, the device list and the
    # status line of the list's help context.
    first = p.wait_for(["омощь", "00042", "Продолжить"])
    p.quiet(200)
    p.send("\r")
    p.wait_for("Обнаружено устройство")
    p.quiet(200)
    p.send("\r")
    windows_at = p.wait_for("HEX(active)")
    p.quiet(500)
    return p, (first - p.start) * 1000, windows_at


def k_reads(trace):
    with open(trace) as f:
        return sum(1 for line in f if line.startswith("in 0x0300 "))


def main():
    binary = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="dkr7test-bench-")
    try:
        with open(os.path.join(work, "help.txt"), "w", encoding="utf-8") as f:
            f.write(TEXT_HELP)
        trace = os.path.join(work, "trace.txt")

        # Run 1: idle with both windows up, then single refreshes.
        p, startup_ms, windows_at = start_program(binary, work, trace)
        t0 = time.monotonic()
        cpu0 = p.cpu_seconds()
        wake0 = p.wakeups()
        time.sleep(20)
        cpu1 = p.cpu_seconds()
        wake1 = p.wakeups()
        t1 = time.monotonic()
        idle_cpu = (cpu1 - cpu0) / (t1 - t0) * 100
        idle_wakeups = (wake1 - wake0) / (t1 - t0)
        idle_bytes = p.bytes_since(t0) / (t1 - t0)
        idle_end = time.monotonic()
        p.send("\x1bx")  # Alt-X; the trace is complete once the program ends
        p.close()
        # Every refresh reads the K inputs once, and nothing else does here.
        idle_refresh_ms = (idle_end - windows_at) * 1000 / max(k_reads(trace), 1)

        # Run 2: one refresh in which one input register changes one bit:
        # RDOK is set to 0001 (the loopback plug shows it on the K inputs),
        # then F5 resets the board; the next refresh shows the input bit
        # fall.  Then scripted use for the memory peak.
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

        # One hex digit typed into the idle program: how soon its screen
        # answers.  Esc cancels the edit before the next one.
        latency = []
        for i in range(30):
            p.quiet(150)
            sent = time.monotonic()
            p.send("5")
            latency.append((p.first_output_after(sent) - sent) * 1000)
            p.quiet(100)
            p.send("\x1b")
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
        print(f"idle_cpu_percent {idle_cpu:.3f} %")
        print(f"idle_wakeups_per_s {idle_wakeups:.1f} 1/s")
        print(f"idle_bytes_per_s {idle_bytes:.1f} B/s")
        print(f"idle_refresh_ms {idle_refresh_ms:.1f} ms")
        print(f"refresh_bytes {refresh_bytes:.0f} B")
        print(f"key_latency_ms {statistics.median(latency):.2f} ms")
        print(f"peak_rss_kb {peak} kB")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
