# Sourced by the groups' run.sh (after `cd` to the tree and BUILD set): the
# path of a program of that build, built first when it is not there yet.
#     bin=$(built loopback_bench)
built() {
  local bin="$BUILD/bin/$1"
  if [ ! -x "$bin" ]; then
    cmake --build "$BUILD" --target "$1" -j "$(nproc)" >/dev/null || return 1
  fi
  printf '%s\n' "$bin"
}
