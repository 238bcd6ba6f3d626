#!/usr/bin/env bash
# The loopback test's pass time and dkr7demo's cycle time measured on the
# real programs as a user runs them: the binary in a pseudo-terminal on the
# real clock, over at least 20 s each.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build}
exec python3 bench/e2e/loop_ratios.py "$BUILD/bin/dkr7test" "$BUILD/bin/dkr7demo"
