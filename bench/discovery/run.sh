#!/usr/bin/env bash
# Board discovery on large simulated buses: pciscan_list_N_us_per_board, the
# median wall time of `pciscan --sim=FILE` listing N boards (256, 1024, 3000),
# divided by N.  Each listed board costs one documented search (the device
# index walked from the first board, one EEPROM read per board found): the
# figure shows whether a find costs more than that.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build}
PCISCAN=$BUILD/bin/pciscan
[ -x "$PCISCAN" ] || { echo "bench/discovery: $PCISCAN not built" >&2; exit 1; }
python3 - "$PCISCAN" <<'PY'
import os, statistics, subprocess, sys, tempfile, time

pciscan = sys.argv[1]
env = dict(os.environ, LC_ALL="C.UTF-8")
env.pop("DKR7_PCI_DUMP", None)


def wall(args):
    t = time.perf_counter()
    subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, env=env, check=True)
    return time.perf_counter() - t


with tempfile.TemporaryDirectory() as tmp:
    for n in (256, 1024, 3000):
        machine = os.path.join(tmp, "boards%d.txt" % n)
        with open(machine, "w") as f:
            f.write("clock = virtual\n")
            for i in range(n):
                # Eight ports each from 0x1000 on: clear of the controllers.
                f.write("[board]\nbase = 0x%X\nirq = %d\nserial = %05d\n"
                        % (0x1000 + 8 * i, 3 + i % 13, i % 100000))
        args = [pciscan, "--sim=" + machine]
        wall(args)
        runs = 9 if n < 3000 else 3
        times = [wall(args) for _ in range(runs)]
        print("pciscan_list_%d_us_per_board %.2f us" % (n, statistics.median(times) / n * 1e6))
PY
