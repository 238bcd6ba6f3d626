#!/usr/bin/env bash
# batch_pass_ratio: mean wall time of a pass of `dkr7test --batch --irq=on`
# on the real clock (the built-in simulated PC), over the 32 ms of waits a
# pass is made to hold.  The passes are timed by the progress lines as they
# arrive through a pipe, from the first to the last; of three runs the
# middle mean is given (another program's burst of work on this machine
# stretches single passes by milliseconds).  batch_pass_median_ratio is the
# median single pass of the same runs, which such bursts hardly move.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build}
DKR7TEST=$BUILD/bin/dkr7test
[ -x "$DKR7TEST" ] || { echo "bench/batch: $DKR7TEST not built" >&2; exit 1; }
python3 - "$DKR7TEST" <<'PY'
import os, re, statistics, subprocess, sys, time

PASSES = 200
progress = re.compile(rb"\xd0\xa6\xd0\xb8\xd0\xba\xd0\xbb: (\d+)")
env = dict(os.environ, LC_ALL="C.UTF-8")


def mean_pass_s():
    """The mean pass of one run, and its single passes (seconds)."""
    p = subprocess.Popen([sys.argv[1], "--batch", "--sim", "--irq=on", "--passes=%d" % PASSES],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         stdin=subprocess.DEVNULL, env=env)
    seen = []
    for line in p.stdout:
        m = progress.search(line)
        if m:
            seen.append((int(m.group(1)), time.monotonic()))
    if p.wait() != 0 or len(seen) < 10:
        sys.exit("bench/batch: the run failed (status %d, %d passes)" % (p.returncode, len(seen)))
    (n0, t0), (n1, t1) = seen[0], seen[-1]
    single = [b[1] - a[1] for a, b in zip(seen, seen[1:])]
    return (t1 - t0) / (n1 - n0), single


runs = [mean_pass_s() for _ in range(3)]
means = sorted(m for m, _ in runs)
single = [d for _, s in runs for d in s]
print("batch_pass_ratio %.4f ratio" % (means[1] / 0.032))
print("batch_pass_median_ratio %.4f ratio" % (statistics.median(single) / 0.032))
PY
