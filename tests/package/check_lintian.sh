#!/usr/bin/env bash
# check_lintian.sh BUILD CPACK
# Makes BUILD's Debian packages (and -dbgsym packages) and checks each with
# lintian: no error and
# no warning (overrides, each with its reason, are in packaging/*/). Every
# ELF file they hold must be built hardened (hardening-check: PIE,
# stack protector, fortified functions, full RELRO; not control-flow
# protection, which Debian 12's dpkg-buildflags does not add) and stripped,
# with its debug information in the -dbgsym package (a debuglink to it).
set -euo pipefail
build=$1 cpack=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ilm-lintian.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failed=0
"$cpack" --config "$build/CPackConfig.cmake" -B "$scratch/packages" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; echo "FAIL: cpack failed" >&2; exit 1; }
debs=("$scratch"/packages/*.deb "$scratch"/packages/*.ddeb)
((${#debs[@]} == 5)) || { echo "FAIL: cpack made ${#debs[@]} packages, not 3 and 2 -dbgsym" >&2; exit 1; }
for deb in "${debs[@]}"; do
  name=$(basename "$deb")
  # lintian says it runs as root (a container's build) on stderr: not a finding.
  if report=$(lintian --fail-on error,warning --tag-display-limit 0 "$deb" 2>&1 | grep -v 'root privileges'; exit "${PIPESTATUS[0]}"); then
    echo "lintian $name: ${report:-no error, no warning}"
  else
    echo "FAIL: lintian $name:"; echo "$report"; failed=1
  fi
  dpkg-deb -x "$deb" "$scratch/root"
done
mapfile -t elves < <(find "$scratch/root" -path "$scratch/root/usr/lib/debug" -prune -o -type f \
                       -exec sh -c 'head -c 4 "$1" | grep -q "^.ELF"' _ {} \; -print | sort)
((${#elves[@]} > 0)) || { echo "FAIL: no ELF file in the packages" >&2; exit 1; }
for elf in "${elves[@]}"; do
  file=${elf#"$scratch/root/"}
  if ! hardening-check --quiet --nocfprotection "$elf" >"$scratch/hardening" 2>&1; then
    echo "FAIL: hardening-check $file:"; cat "$scratch/hardening"; failed=1
  fi
  # Read whole: grep -q would stop readelf with SIGPIPE, a failure under pipefail.
  sections=$(readelf -S "$elf")
  if grep -q '\.debug_info' <<<"$sections"; then
    echo "FAIL: $file is not stripped"; failed=1
  fi
  grep -q '\.gnu_debuglink' <<<"$sections" || { echo "FAIL: $file has no debuglink"; failed=1; }
  id=$(readelf -n "$elf" | sed -n 's/.*Build ID: //p')
  [[ -n $id && -f $scratch/root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug ]] ||
    { echo "FAIL: no -dbgsym package holds the debug information of $file (build ID ${id:-none})"; failed=1; }
done
echo "hardening-check, stripped, debug information in -dbgsym: ${#elves[@]} ELF files"
exit $failed
