#!/usr/bin/env bash
# scripts/check_reproducible.sh [ARCH...]: the packages of the last commit,
# built twice, must be the same bytes.
#
# Two clones of the commit at different paths (different lengths and
# depths), with different file times, umasks, time zones and locales, each
# build their packages with scripts/package.sh (only what the packages
# need: no tests, no benchmarks) and the same SOURCE_DATE_EPOCH, the
# commit's time. Every .deb and .ddeb and the packaged module must be
# byte-identical; diffoscope explains any that is not. ARCH: native
# (default), arm64 or armhf (the cross builds take the machine's sysroot,
# build/sysroot-ARCH, made once by scripts/sysroot.sh).
# Work in build/reproducible; its report in build/reproducible/report.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
archs=("$@")
((${#archs[@]})) || archs=(native)

"$root/scripts/deps.sh"
commit=$(git -C "$root" rev-parse HEAD)
epoch=$(git -C "$root" log -1 --format=%ct)
work=$root/build/reproducible
rm -rf "$work"
mkdir -p "$work"
first=$work/a/impl_wsd_ilm
second=$work/second-build/deeper/other-name
report=$work/report
: >"$report"

clone () {
  git clone -q --no-checkout "$root" "$1"
  git -C "$1" checkout -q --detach "$commit"
}
clone "$first"
clone "$second"
# The second clone's files are a day older than its checkout.
find "$second" -path "$second/.git" -prune -o -exec touch -h -d "@$((epoch - 86400))" {} +

for arch in "${archs[@]}"; do
  sysroot=()
  if [[ $arch != native ]]; then
    "$root/scripts/sysroot.sh" "$arch" "$root/build/sysroot-$arch" >/dev/null
    for tree in "$first" "$second"; do
      mkdir -p "$tree/build"
      ln -sfn "$root/build/sysroot-$arch" "$tree/build/sysroot-$arch"
    done
  fi
  for side in first second; do
    tree=${!side}
    log=$work/$side-$arch.log
    start=$SECONDS
    if [[ $side == first ]]; then
      settings=(umask 022 TZ=UTC LC_ALL=C.UTF-8)
    else
      settings=(umask 077 TZ=Pacific/Kiritimati LC_ALL=C)
    fi
    ( umask "${settings[1]}"
      export "${settings[2]}" "${settings[3]}" SOURCE_DATE_EPOCH=$epoch
      nice "$tree/scripts/package.sh" "$([[ $arch == native ]] || echo "$arch")" ) >"$log" 2>&1 ||
      { tail -30 "$log"; echo "reproducible: the $side $arch build failed: see $log" >&2; exit 1; }
    echo "reproducible: $side $arch build (umask ${settings[1]}, ${settings[2]}) in $((SECONDS - start)) s" |
      tee -a "$report"
  done
done

differ=0
compare () {
  local a=$1 b=$2 name=$3
  if cmp -s "$a" "$b"; then
    echo "same   $(sha256sum <"$a" | cut -c1-64)  $name" | tee -a "$report"
  else
    echo "DIFFER $name: diffoscope in $work/diffoscope-$name.txt" | tee -a "$report"
    diffoscope --text "$work/diffoscope-$name.txt" "$a" "$b" >/dev/null 2>&1 || true
    head -60 "$work/diffoscope-$name.txt"
    differ=1
  fi
}
for arch in "${archs[@]}"; do
  packages=$first/build/package-$arch/packages
  count=0
  for a in "$packages"/*.deb "$packages"/*.ddeb; do
    [[ -e $a ]] || continue
    compare "$a" "$second/build/package-$arch/packages/$(basename "$a")" "$(basename "$a")"
    count=$((count + 1))
  done
  ((count >= 5)) || { echo "reproducible: only $count packages for $arch" >&2; exit 1; }
  # The module as it ships, from each build's package.
  for side in first second; do
    deb=(${!side}/build/package-$arch/packages/impl-wsd-ilm_*.deb)
    mkdir -p "$work/$side-$arch-module"
    dpkg-deb -x "${deb[0]}" "$work/$side-$arch-module"
  done
  module=$(cd "$work/first-$arch-module" && find . -name impl_wsd_ilm.so)
  compare "$work/first-$arch-module/$module" "$work/second-$arch-module/$module" "impl_wsd_ilm.so-$arch"
done
((differ == 0)) || { echo "reproducible: the two builds differ (above)" >&2; exit 1; }
echo "reproducible: both builds of $commit gave the same bytes (report: $report)"
