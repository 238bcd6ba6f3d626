#!/usr/bin/env bash
# batch_pass_ratio: mean wall time of a pass of `dkr7test --batch --irq=on`
# on the real clock (the built-in simulated PC), over the 32 ms of waits a
# pass is made to hold (its floor).  The passes are timed by the progress
# line as it is rewritten on a terminal (a pseudo-terminal: there every
# pass is shown), from the first to the last; of three runs the middle mean
# is given (another program's burst of work on this machine stretches
# single passes by milliseconds).  batch_pass_median_ratio is the median
# single pass of the same runs, which such bursts hardly move.
#
# batch_log_bytes_per_hour: what an hour of the test writes off a terminal
# (into a pipe, as into the journal): a run of 3600 s of a virtual clock,
# whose pacing of the progress line is that of an hour on the real one; the
# floor is a run of one pass (its start, verdict and summary lines).  The
# same for a board that fails every pass (no interrupt, --errors=count), whose changing
# error count is written at most once a second.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build}
DKR7TEST=$BUILD/bin/dkr7test
[ -x "$DKR7TEST" ] || { echo "bench/batch: $DKR7TEST not built" >&2; exit 1; }
python3 - "$DKR7TEST" <<'PY'
import os, pty, re, statistics, subprocess, sys, tempfile

sys.path.insert(0, "tests/e2e_lib")
from pty_output import read_all

PASSES = 200
progress = re.compile(rb"\xd0\xa6\xd0\xb8\xd0\xba\xd0\xbb: (\d+)")
env = dict(os.environ, LC_ALL="C.UTF-8")
binary = sys.argv[1]


def mean_pass_s():
    """The mean pass of one run on a terminal, and its single passes (seconds)."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(binary, [binary, "--batch", "--sim", "--irq=on", "--passes=%d" % PASSES], env)
    seen, rest = [], [b""]

    def updates(chunk, now):
        *whole, rest[0] = re.split(rb"[\r\n]", rest[0] + chunk)
        for u in whole:
            m = progress.search(u)
            if m:
                seen.append((int(m.group(1)), now))

    read_all(fd, updates)
    _, status = os.waitpid(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0 or len(seen) < 10:
        sys.exit("bench/batch: the run failed (status %d, %d passes)" % (status, len(seen)))
    (n0, t0), (n1, t1) = seen[0], seen[-1]
    single = [b[1] - a[1] for a, b in zip(seen, seen[1:])]
    return (t1 - t0) / (n1 - n0), single


def log_bytes(machine, *args):
    p = subprocess.run([binary, "--batch", "--sim=" + machine, *args], capture_output=True,
                       stdin=subprocess.DEVNULL, env=env, timeout=600)
    if p.returncode not in (0, 1):
        sys.exit("bench/batch: the log run failed (status %d)" % p.returncode)
    return len(p.stdout)


runs = [mean_pass_s() for _ in range(3)]
means = sorted(m for m, _ in runs)
single = [d for _, s in runs for d in s]
print("batch_pass_ratio %.4f ratio" % (means[1] / 0.032))
print("batch_pass_median_ratio %.4f ratio" % (statistics.median(single) / 0.032))

with tempfile.TemporaryDirectory() as d:
    figures = []
    for name, text, args in (("", "", []), ("_failing", "faults = no-irq\n", ["--errors=count"])):
        machine = os.path.join(d, "m%s.sim" % name)
        with open(machine, "w") as f:
            f.write("clock = virtual\n[board]\n" + text)
        hour = [log_bytes(machine, "--irq=on", "--seconds=3600", *args) for _ in range(3)]
        floor = log_bytes(machine, "--irq=on", "--passes=1", *args)
        print("batch_log%s_bytes_per_hour %d bytes" % (name, statistics.median(hour)))
        print("batch_log%s_bytes_per_hour_ratio %.1f ratio" % (name,
              statistics.median(hour) / floor))
PY
