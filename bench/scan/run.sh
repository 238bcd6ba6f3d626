#!/usr/bin/env bash
# pciscan figures:
#   pciscan_sim6_ms   median wall time of pciscan on a simulated PC with six boards
#   pciscan_vs_lspci  median wall time of `pciscan --hw` over that of `lspci -n`,
#                     the two run alternately in one series on this machine
#   pciscan_list_N_us_per_board  median wall time of pciscan listing N simulated
#                     boards (256, 1024, 3000; virtual clock), divided by N.  Each
#                     listed board costs one documented search (the device index
#                     walked from the first board): the figure shows whether a
#                     find costs more than a look-up
set -euo pipefail
. "$(dirname "$0")/../common/group.sh"
PCISCAN=$(built pciscan)
python3 - "$PCISCAN" <<'PY'
import os, shutil, statistics, subprocess, sys, tempfile, time

pciscan = sys.argv[1]
env = dict(os.environ, LC_ALL="C.UTF-8")
env.pop("DKR7_PCI_DUMP", None)


def wall(args):
    t = time.perf_counter()
    subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, env=env, check=True)
    return time.perf_counter() - t


with tempfile.TemporaryDirectory() as tmp:
    machine = os.path.join(tmp, "six.txt")
    with open(machine, "w") as f:
        for i in range(6):
            f.write("[board]\nbase = 0x%X\nirq = %d\nserial = 0000%d\n" % (0x300 + 0x20 * i, 5 + i, i))
    args = [pciscan, "--sim=" + machine]
    wall(args)
    times = [wall(args) for _ in range(31)]
    print("pciscan_sim6_ms %.3f ms" % (statistics.median(times) * 1000))

    for n in (256, 1024, 3000):
        machine = os.path.join(tmp, "boards%d.txt" % n)
        with open(machine, "w") as f:
            f.write("clock = virtual\n")
            for i in range(n):
                # Eight ports each from 0x1000 on: clear of the controllers.
                f.write("[board]\nbase = 0x%X\nirq = %d\nserial = %05d\n"
                        % (0x1000 + 8 * i, 3 + i % 13, i))
        args = [pciscan, "--sim=" + machine]
        wall(args)
        times = [wall(args) for _ in range(9 if n < 3000 else 3)]
        print("pciscan_list_%d_us_per_board %.2f us" % (n, statistics.median(times) / n * 1e6))

lspci = shutil.which("lspci")
if lspci:
    ours, theirs = [], []
    wall([pciscan, "--hw"])
    wall([lspci, "-n"])
    for _ in range(31):
        ours.append(wall([pciscan, "--hw"]))
        theirs.append(wall([lspci, "-n"]))
    print("pciscan_vs_lspci %.3f ratio" % (statistics.median(ours) / statistics.median(theirs)))
else:
    print("bench/scan: lspci not installed; pciscan_vs_lspci not measured", file=sys.stderr)
PY
