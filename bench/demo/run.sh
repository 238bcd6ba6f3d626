#!/usr/bin/env bash
# dkr7demo's test cycle: demo_cycle_ratio_in_process (median wall time of a cycle on the
# real clock / 32 ms, goal <= 1.01) and demo_cycles_per_s_virtual.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build}
bin="$BUILD/bin/demo_bench"
if [ ! -x "$bin" ]; then
  echo "bench/demo: $bin is not built (cmake --build $BUILD --target demo_bench)" >&2
  exit 1
fi
exec "$bin"
