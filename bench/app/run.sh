#!/usr/bin/env bash
# Whole-program figures of dkr7test, measured on the real binary in a
# pseudo-terminal of 80x25 on a simulated PC with one board, beside their
# floors (see measure.py).
set -euo pipefail
. "$(dirname "$0")/../common/group.sh"
dkr7test=$(built dkr7test)
floor=$(built wait_floor)
exec python3 bench/app/measure.py "$dkr7test" "$floor"
