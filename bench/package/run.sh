#!/usr/bin/env bash
# The Debian package, built from the build tree as `make package` builds it:
#   installed_bytes  bytes of the files it installs (programs stripped; their
#                    debug information is in the -dbgsym package, not counted)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build}
[ -f "$BUILD/CPackConfig.cmake" ] || { echo "bench/package: $BUILD is not configured" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$dir/out" >"$dir/log" 2>&1 ||
  { cat "$dir/log" >&2; exit 1; }
dpkg-deb -x "$dir"/out/*.deb "$dir/root"
bytes=$(find "$dir/root" -type f -printf '%s\n' | awk '{ n += $1 } END { print n }')
echo "installed_bytes $bytes bytes"
