#!/usr/bin/env bash
# The tree's C++ files against .clang-format (build folders left out).
#   bash scripts/format.sh check   # what deviates, exit status 1 (the test)
#   bash scripts/format.sh fix     # formats them in place (make format)
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
  echo "SKIP: clang-format is not installed"
  exit 77
fi
mapfile -t files < <(find . \( -path './build*' -o -path ./.git -o -path ./bench/out \) -prune \
  -o -type f \( -name '*.cpp' -o -name '*.h' \) -print | sort)
case "${1:-check}" in
  check)
    clang-format --dry-run --Werror "${files[@]}"
    echo "${#files[@]} files formatted as .clang-format says" ;;
  fix) clang-format -i "${files[@]}" ;;
  *) echo "usage: $0 check|fix" >&2; exit 2 ;;
esac
