#!/usr/bin/env bash
# Figures of the real-hardware path against a board served by dkr7-sysfs:
# hw_figures.py measures dkr7test as a user runs it (system calls a pass,
# the pass time beside its floor, pinned and not, its processor time);
# hw_bench the same pass inside one process (hw_test_pass_ratio_in_process)
# and one 16-bit access through the board's port file (hw_port_access_us).
# Needs root and /dev/fuse; says why and prints nothing otherwise.  For the
# pinned figures the tool and the measuring program share one processor:
# across two, every FUSE round trip waits for the other processor to wake
# (tens of microseconds on a VM), which measures the machine, not the code.
set -euo pipefail
. "$(dirname "$0")/../common/group.sh"
tool="$BUILD/bin/dkr7-sysfs"
if [ "$(id -u)" -ne 0 ] || [ ! -e /dev/fuse ] || [ ! -x "$tool" ]; then
  echo "bench/hw: needs root, /dev/fuse and $tool; not measured" >&2
  exit 0
fi
bin=$(built hw_bench)
floor=$(built wait_floor)
dkr7test=$(built dkr7test)
command -v strace >/dev/null || { echo "bench/hw: needs strace; not measured" >&2; exit 0; }
python3 bench/hw/hw_figures.py "$tool" "$dkr7test" "$floor"
dir=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  mountpoint -q "$dir/mnt" && fusermount3 -u -z "$dir/mnt" || true
  rm -rf "$dir"
}
trap cleanup EXIT
mkdir "$dir/mnt"
printf '[board]\n' > "$dir/m.txt"
cpu=$(taskset -pc $$ | sed 's/.*: //; s/[,-].*//')
taskset -c "$cpu" "$tool" --sim="$dir/m.txt" "$dir/mnt" >/dev/null &
pid=$!
for _ in $(seq 200); do mountpoint -q "$dir/mnt" && break; sleep 0.02; done
taskset -c "$cpu" "$bin" "$dir/mnt"
