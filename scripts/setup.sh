#!/usr/bin/env bash
# Installs what building and testing Burnwright needs on a Debian 12 machine
# (as root, or through sudo). Packages already present are left alone.
#   scripts/setup.sh           compilers, libraries, test and benchmark frameworks, ccache,
#                              Qt 6 for the main window, Xvfb for its pictures, and D-Bus,
#                              the accessibility bus and Python's AT-SPI client for the
#                              window tests driven through its accessibility tree
#   scripts/setup.sh --fuzz    also clang with its sanitizer and libFuzzer runtimes
#   scripts/setup.sh --vm      also QEMU, for the runs through the real USB stack of a
#                              virtual machine (scripts/vm-test.sh)
set -euo pipefail

packages=(
  build-essential cmake pkg-config git ccache
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  zlib1g-dev libhidapi-dev
  libsqlite3-dev libpq-dev postgresql
  man-db groff-base
  qt6-base-dev xvfb xauth
  dbus at-spi2-core python3-pyatspi
  flashrom
)
case "${1:-}" in
  --fuzz)
    # llvm brings llvm-symbolizer, which names the functions in sanitizer reports.
    packages+=(clang libclang-rt-14-dev llvm)
    ;;
  --vm)
    # Only the emulator is installed; the guest's kernel, busybox and udev are
    # fetched as packages and unpacked into a cache by scripts/vm-test.sh.
    packages+=(qemu-system-x86)
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
# The record tests start throwaway PostgreSQL servers of their own; the
# package must not make (and start) a cluster of the system.
if [[ " ${missing[*]} " == *" postgresql "* ]]; then
  $SUDO mkdir -p /etc/postgresql-common/createcluster.d
  echo "create_main_cluster = false" |
    $SUDO tee /etc/postgresql-common/createcluster.d/burnwright-no-main-cluster.conf >/dev/null
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
