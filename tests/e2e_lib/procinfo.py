"""What the kernel says about a running program: its children, and the
processor time it has used (all its threads, from /proc/PID/stat).

    used = cpu_over(pid, 1.0)    # processor seconds used in a second of waiting
"""

import os
import subprocess
import time


def children(pid):
    r = subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True)
    return [int(p) for p in r.stdout.split()]


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def cpu_over(pid, seconds):
    """The processor seconds `pid` uses over the next `seconds` of wall time."""
    before = cpu_seconds(pid)
    time.sleep(seconds)
    return cpu_seconds(pid) - before
