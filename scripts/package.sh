#!/usr/bin/env bash
# Debian packages of the module, the devkit and the headers:
#   scripts/package.sh          for this machine, in build/package-native
#   scripts/package.sh ARCH     for arm64 or armhf, in build/package-ARCH
#                               (sysroot from scripts/sysroot.sh)
# Installed under /usr (the module in /usr/lib/TRIPLET/wsd/modules); the
# .deb files (and their -dbgsym packages) land in BUILD/packages and are
# listed at the end. Built with dpkg-buildflags' hardening flags; every
# timestamp is SOURCE_DATE_EPOCH, by default the last commit's time, so two
# builds of one commit give the same bytes (scripts/check_reproducible.sh).
#   ILM_PACKAGE_BUILD=DIR   build in DIR instead
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# As dpkg-buildpackage: the packages' file and directory modes (and those of
# their ar members, which CPack takes from its files) must not depend on the
# caller's umask.
umask 022

arch=${1:-native}
"$root/scripts/deps.sh"
cross=()
case $arch in
  native) ;;
  arm64|armhf)
    sysroot=$root/build/sysroot-$arch
    "$root/scripts/sysroot.sh" "$arch" "$sysroot"
    cross=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$arch.cmake" -DILM_SYSROOT="$sysroot") ;;
  *) echo "usage: scripts/package.sh [arm64|armhf]" >&2; exit 2 ;;
esac
if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null || stat -c %Y "$root/CHANGELOG.md")
fi
export SOURCE_DATE_EPOCH

build=${ILM_PACKAGE_BUILD:-$root/build/package-$arch}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DILM_BUILD_TESTS=OFF -DILM_BUILD_BENCH=OFF -DILM_DPKG_BUILDFLAGS=ON "${cross[@]}"
cmake --build "$build" -j"${ILM_JOBS:-$(nproc)}"
rm -rf "$build/packages"
(cd "$build" && cpack --config CPackConfig.cmake)
"$root/scripts/sbom.py" "$build/packages" ${cross[@]:+--sysroot-debs "$root/build/apt-$arch/archives"}

for deb in "$build"/packages/*.deb; do
  echo "== $deb"
  dpkg-deb -f "$deb" Package Version Architecture Depends
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {$1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print "  " $0}'
done
