#!/usr/bin/env bash
# The long runs (bench/soak/soak_bench.cpp): soak_rss_growth_kb (goal 0),
# soak_passes_per_s, and dkr7demo's soak_demo_* figures.
set -euo pipefail
. "$(dirname "$0")/../common/group.sh"
bin=$(built soak_bench)
exec "$bin" "${SOAK_PASSES:-1000000}" "${SOAK_CYCLES:-100000}"
