#!/usr/bin/env bash
# Cross build for a camera: scripts/cross.sh arm64|armhf [--no-tests]
#
# Makes build/sysroot-ARCH from Debian's target packages (downloaded with a
# private apt configuration and unpacked with dpkg-deb: nothing is installed
# for the foreign architecture, the machine's own libraries stay as they
# are), configures build/cross-ARCH with cmake/toolchains/ARCH.cmake, builds
# the module, stand-ins, ilmctl and tests, and runs the unit, bus and
# package tests, the target's programs under qemu-user.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

usage () { echo "usage: scripts/cross.sh arm64|armhf [--no-tests]" >&2; exit 2; }
arch=${1:-}
case $arch in
  arm64|armhf) ;;
  *) usage ;;
esac
run_tests=1
[[ ${2:-} == --no-tests ]] && run_tests=0
[[ -z ${2:-} || ${2:-} == --no-tests ]] || usage

"$root/scripts/deps.sh"
jobs=${ILM_JOBS:-$(nproc)}
sysroot=$root/build/sysroot-$arch
build=$root/build/cross-$arch

"$root/scripts/sysroot.sh" "$arch" "$sysroot"

echo "cross: configuring $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$arch.cmake" -DILM_SYSROOT="$sysroot" \
  -DILM_BUILD_BENCH=OFF -DILM_BUILD_TESTS=$([[ $run_tests == 1 ]] && echo ON || echo OFF)
cmake --build "$build" -j"$jobs"

if [[ $run_tests == 1 ]]; then
  # G_SLICE as in the native runs; the private bus is the machine's own
  # dbus-daemon, every target program runs under qemu.
  G_SLICE=always-malloc ctest --test-dir "$build" -L 'unit|bus|package' --output-on-failure -j"$jobs" --timeout 600
fi
