#!/usr/bin/env bash
# batch_pass_ratio: mean wall time of a pass of `dkr7test --batch --irq=on`
# on the real clock (the built-in simulated PC), over the 32 ms of waits a
# pass is made to hold, beside its floor: wait_floor's passes of the same 32
# waits with nothing between them, interleaved run by run.  The passes are
# timed by their lines as they arrive through a pipe; batch_pass_median_ratio
# is the median single pass of the same runs, which another program's burst
# of work on this machine hardly moves.  See
# bench/common/figures.py for the lines printed.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build}
DKR7TEST=$BUILD/bin/dkr7test
[ -x "$DKR7TEST" ] || { echo "bench/batch: $DKR7TEST not built" >&2; exit 1; }
[ -x "$BUILD/bin/wait_floor" ] || cmake --build "$BUILD" --target wait_floor >/dev/null
python3 - "$DKR7TEST" "$BUILD/bin/wait_floor" <<'PY'
import os, re, subprocess, sys, time
sys.path.insert(0, os.path.join("bench", "common"))
from figures import LoadAverage, interleaved, mean_period, median_period, report

SECONDS = float(os.environ.get("BENCH_SECONDS", "3"))
SETTLE = 0.5
env = dict(os.environ, LC_ALL="C.UTF-8")


def line_period(argv, pattern):
    """Mean and median time between the lines matching `pattern` that
    arrive SETTLE after the program's start or later."""
    p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         stdin=subprocess.PIPE, env=env)
    start = time.monotonic()
    seen = [time.monotonic() for line in p.stdout if pattern.search(line)]
    p.stdin.close()
    if p.wait() != 0:
        sys.exit("bench/batch: %s failed (status %d)" % (argv[0], p.returncode))
    seen = [t for t in seen if t >= start + SETTLE]
    return mean_period(seen), median_period(seen)


progress = re.compile(rb"\xd0\xa6\xd0\xb8\xd0\xba\xd0\xbb: \d+")  # "Цикл: N"
run = "--seconds=%g" % (SECONDS + SETTLE)
with LoadAverage() as load:
    pairs = interleaved(
        lambda: line_period([sys.argv[1], "--batch", "--sim", "--irq=on", run], progress),
        lambda: line_period([sys.argv[2], "pass", "32", str(SECONDS + SETTLE)],
                            re.compile(rb"^pass \d+")))
report("batch_pass_ratio", "batch_pass", "ratio",
       [(v[0] / 0.032, f[0] / 0.032) for v, f in pairs])
report("batch_pass_median_ratio", "batch_pass_median", "ratio",
       [(v[1] / 0.032, f[1] / 0.032) for v, f in pairs])
print("batch_load_average %.2f load" % load.mean())
PY
