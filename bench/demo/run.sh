#!/usr/bin/env bash
# dkr7demo's test cycle: demo_cycle_ratio_in_process (median wall time of a
# cycle on the real clock / 32 ms, beside its floor: bench/common/report.h)
# and demo_cycles_per_s_virtual; and
# demo_long_reply_ms, the time of a run whose first reply is 1 MB (read in
# linear time), beside the same run with a reply of one byte.
set -euo pipefail
. "$(dirname "$0")/../common/group.sh"
"$(built demo_bench)"
python3 - "$(built dkr7demo)" <<'PY'
import os, subprocess, sys, tempfile, time
sys.path.insert(0, os.path.join("bench", "common"))
import figures

with tempfile.TemporaryDirectory() as d:
    m = d + "/m.sim"
    with open(m, "w") as f:
        f.write("clock = virtual\n[board]\n")

    def run(reply):
        def timed():
            t0 = time.monotonic()
            subprocess.run([sys.argv[1], "--sim=" + m], input=reply + b"\n300\n0\n",
                           stdout=subprocess.DEVNULL, check=False)
            return (time.monotonic() - t0) * 1000
        return timed

    # The floor: the same dialogue with a reply of one byte, so the ratio is
    # what passing over the long reply adds to the program's own run.
    pairs = figures.interleaved(run(b"1" * 1_000_000), run(b"1"))
    figures.report("demo_long_reply_ms", "demo_long_reply", "ms", pairs, digits=1)
PY
