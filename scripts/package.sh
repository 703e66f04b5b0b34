#!/usr/bin/env bash
# Debian packages of the module, the devkit and the headers:
#   scripts/package.sh          for this machine, in build/package-native
#   scripts/package.sh ARCH     for arm64 or armhf, in build/package-ARCH
#                               (sysroot from scripts/sysroot.sh)
# Installed under /usr (the module in /usr/lib/TRIPLET/wsd/modules); the
# .deb files land in BUILD/packages and are listed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

arch=${1:-native}
"$root/scripts/deps.sh"
cross=()
case $arch in
  native) ;;
  arm64|armhf)
    "$root/scripts/sysroot.sh" "$arch" "$root/build/sysroot-$arch"
    cross=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$arch.cmake"
           -DILM_SYSROOT="$root/build/sysroot-$arch") ;;
  *) echo "usage: scripts/package.sh [arm64|armhf]" >&2; exit 2 ;;
esac

build=$root/build/package-$arch
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DILM_BUILD_TESTS=OFF -DILM_BUILD_BENCH=OFF "${cross[@]}"
cmake --build "$build" -j"${ILM_JOBS:-$(nproc)}"
rm -rf "$build/packages"
(cd "$build" && cpack --config CPackConfig.cmake)
"$root/scripts/sbom.py" "$build/packages" ${cross[@]:+--sysroot-debs "$root/build/apt-$arch/archives"}

for deb in "$build"/packages/*.deb; do
  echo "== $deb"
  dpkg-deb -f "$deb" Package Version Architecture Depends
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {$1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print "  " $0}'
done
