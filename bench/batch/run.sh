#!/usr/bin/env bash
# batch_pass_ratio: mean wall time of a pass of `dkr7test --batch --irq=on`
# on the real clock (the built-in simulated PC), over the 32 ms of waits a
# pass is made to hold, beside its floor: wait_floor's passes of the same 32
# waits with nothing between them, interleaved run by run.  The passes are
# timed by the progress line as it is rewritten on a terminal (a
# pseudo-terminal: there every pass is shown; the floor writes a line a
# pass); batch_pass_median_ratio is the median single pass of the same
# runs, which another program's burst of work on this machine hardly moves.
# See bench/common/figures.py for the lines printed.
#
# batch_log_bytes_per_hour: what an hour of the test writes off a terminal
# (into a pipe, as into the journal): a run of 3600 s of a virtual clock,
# whose pacing of the progress line is that of an hour on the real one; the
# floor is a run of one pass (its start, verdict and summary lines).  The
# same for a board that fails every pass (no interrupt, --errors=count), whose changing
# error count is written at most once a second.
set -euo pipefail
. "$(dirname "$0")/../common/group.sh"
DKR7TEST=$(built dkr7test)
python3 - "$DKR7TEST" "$(built wait_floor)" <<'PY'
import os, statistics, subprocess, sys, tempfile, time
sys.path.insert(0, os.path.join("bench", "common"))
from figures import LoadAverage, Pty, bursts, interleaved, mean_period, median_period, report

SECONDS = float(os.environ.get("BENCH_SECONDS", "3"))
SETTLE = 0.5
env = dict(os.environ, LC_ALL="C.UTF-8")
binary, floor = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])


def pass_period(argv, work):
    """Mean and median time from one pass's output to the next, SETTLE
    after the program's start or later, of a run that ends by itself."""
    p = Pty(argv, work)
    if p.proc.wait(timeout=SECONDS + 60) != 0:
        sys.exit("bench/batch: %s failed (status %d)" % (argv[0], p.proc.returncode))
    time.sleep(0.1)  # the last output read
    starts = bursts(p.chunks_between(p.start + SETTLE, time.monotonic()))
    p.close()
    # The last burst is the verdict and summary, not a pass.
    return mean_period(starts[:-1]), median_period(starts[:-1])


def log_bytes(machine, *args):
    p = subprocess.run([binary, "--batch", "--sim=" + machine, *args], capture_output=True,
                       stdin=subprocess.DEVNULL, env=env, timeout=600)
    if p.returncode not in (0, 1):
        sys.exit("bench/batch: the log run failed (status %d)" % p.returncode)
    return len(p.stdout)


with tempfile.TemporaryDirectory() as work:
    run = "--seconds=%g" % (SECONDS + SETTLE)
    with LoadAverage() as load:
        pairs = interleaved(
            lambda: pass_period([binary, "--batch", "--sim", "--irq=on", run], work),
            lambda: pass_period([floor, "pass", "32", str(SECONDS + SETTLE)], work))
    report("batch_pass_ratio", "batch_pass", "ratio",
           [(v[0] / 0.032, f[0] / 0.032) for v, f in pairs])
    report("batch_pass_median_ratio", "batch_pass_median", "ratio",
           [(v[1] / 0.032, f[1] / 0.032) for v, f in pairs])
    print("batch_load_average %.2f load" % load.mean())

    for name, text, args in (("", "", []), ("_failing", "faults = no-irq\n", ["--errors=count"])):
        machine = os.path.join(work, "m%s.sim" % name)
        with open(machine, "w") as f:
            f.write("clock = virtual\n[board]\n" + text)
        hour = [log_bytes(machine, "--irq=on", "--seconds=3600", *args) for _ in range(3)]
        floor_bytes = log_bytes(machine, "--irq=on", "--passes=1", *args)
        print("batch_log%s_bytes_per_hour %d bytes" % (name, statistics.median(hour)))
        print("batch_log%s_bytes_per_hour_ratio %.1f ratio" % (name,
              statistics.median(hour) / floor_bytes))
PY
