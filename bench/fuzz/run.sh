#!/usr/bin/env bash
# fuzz_execs_per_s per fuzz target: inputs per second over a run of
# FUZZ_BENCH_SECONDS (default 10) from the seed corpus, clang build in
# build-fuzz (made when missing).
set -euo pipefail
cd "$(dirname "$0")/../.."
FUZZ=${FUZZ:-build-fuzz}
seconds=${FUZZ_BENCH_SECONDS:-10}
make -s fuzz-build FUZZ="$FUZZ" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for t in term_decoder machine_file help_file demo_replies str_to_hex; do
  mkdir -p "$work/$t"
  rate=$("$FUZZ/bin/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 \
           -artifact_prefix="$work/" "$work/$t" "fuzz/corpus/$t" 2>&1 |
         awk '/stat::average_exec_per_sec/ {print $2}')
  echo "fuzz_execs_per_s_$t ${rate:-0} execs/s"
done
