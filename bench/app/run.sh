#!/usr/bin/env bash
# Whole-program figures of dkr7test, measured on the real binary in a
# pseudo-terminal of 80x25 on a simulated PC with one board, beside their
# floors (see measure.py).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build}
[ -x "$BUILD/bin/wait_floor" ] || cmake --build "$BUILD" --target wait_floor >/dev/null
exec python3 bench/app/measure.py "$BUILD/bin/dkr7test" "$BUILD/bin/wait_floor"
