# What every group's run.sh begins with, sourced as
#     . "$(dirname "$0")/../common/group.sh"
# The tree is the working folder, BUILD the build measured (build/ unless
# set), and built gives the path of one of its programs, built first when
# it is not there yet:
#     bin=$(built loopback_bench)
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
BUILD=${BUILD:-build}

built() {
  local bin="$BUILD/bin/$1"
  if [ ! -x "$bin" ]; then
    cmake --build "$BUILD" --target "$1" -j "$(nproc)" >/dev/null || return 1
  fi
  printf '%s\n' "$bin"
}
