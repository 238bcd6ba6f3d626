#!/usr/bin/env bash
# The loopback test's pass time and dkr7demo's cycle time measured on the
# real programs as a user runs them (the binary in a pseudo-terminal on the
# real clock), each beside its floor in the same run: see loop_ratios.py.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build}
[ -x "$BUILD/bin/wait_floor" ] || cmake --build "$BUILD" --target wait_floor >/dev/null
exec python3 bench/e2e/loop_ratios.py "$BUILD/bin/dkr7test" "$BUILD/bin/dkr7demo" \
  "$BUILD/bin/wait_floor"
