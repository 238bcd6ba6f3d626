#!/usr/bin/env bash
# dkr7demo's test cycle: demo_cycle_ratio_in_process (median wall time of a
# cycle on the real clock / 32 ms, beside its floor: bench/common/report.h)
# and demo_cycles_per_s_virtual; and
# demo_long_reply_ms, the time to pass over a reply of 1 MB (read in linear
# time: a few ms).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build}
bin="$BUILD/bin/demo_bench"
if [ ! -x "$bin" ]; then
  echo "bench/demo: $bin is not built (cmake --build $BUILD --target demo_bench)" >&2
  exit 1
fi
"$bin"
python3 - "$BUILD/bin/dkr7demo" <<'PY'
import subprocess, sys, tempfile, time
with tempfile.TemporaryDirectory() as d:
    m = d + "/m.sim"
    with open(m, "w") as f:
        f.write("clock = virtual\n[board]\n")
    data = b"1" * 1_000_000 + b"\n300\n0\n"
    best = None
    for _ in range(3):
        t0 = time.monotonic()
        subprocess.run([sys.argv[1], "--sim=" + m], input=data, stdout=subprocess.DEVNULL,
                       check=False)
        t = (time.monotonic() - t0) * 1000
        best = t if best is None else min(best, t)
    print(f"demo_long_reply_ms {best:.1f} ms")
PY
