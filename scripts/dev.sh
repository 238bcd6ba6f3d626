#!/usr/bin/env bash
# Set-up entry for a fresh Debian machine: installs what is missing, then
# hands over to make.  Usage: bash scripts/dev.sh run|check|bench
set -euo pipefail
cd "$(dirname "$0")/.."

pkgs=(make g++ cmake pkg-config libncurses-dev libpci-dev libgtest-dev libgmock-dev
      libbenchmark-dev pciutils tmux python3
      # manual pages, the Debian package (built, checked by lintian and
      # hardening-check of devscripts), locales and completion in the tests
      groff-base man-db dpkg-dev file gzip lintian devscripts locales bash-completion
      # the sysfs-like test tree (FUSE), a look at what the programs open, a
      # test run in a mount namespace without /dev/fuse
      libfuse3-dev fuse3 strace mount
      # the clang build, libFuzzer and LeakSanitizer (the distribution's
      # default clang and its runtime), the formatting check
      clang libclang-rt-dev clang-format valgrind
      # the lab's units and metrics: systemd-analyze, promtool, node_exporter
      systemd prometheus prometheus-node-exporter)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "Missing packages. As root, run:" >&2
    echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi
exec make "${1:-check}"
