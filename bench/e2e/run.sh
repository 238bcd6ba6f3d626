#!/usr/bin/env bash
# The loopback test's pass time and dkr7demo's cycle time measured on the
# real programs as a user runs them (the binary in a pseudo-terminal on the
# real clock), each beside its floor in the same run: see loop_ratios.py.
set -euo pipefail
. "$(dirname "$0")/../common/group.sh"
dkr7test=$(built dkr7test)
dkr7demo=$(built dkr7demo)
floor=$(built wait_floor)
exec python3 bench/e2e/loop_ratios.py "$dkr7test" "$dkr7demo" "$floor"
